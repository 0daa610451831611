#pragma once

// State that the long actions of every part read and change: the pointer, the
// progress bar, the output folder box and the gate that runs one action at a
// time. It holds no widgets: the window binds its controls to these objects, so
// the rules run and test without a display.

#include <QObject>
#include <QString>

#include <functional>

#include "platform/ProgressSink.h"

namespace velmora
{

// The main window's pointer. The busy value doubles as the busy flag that the
// file list's editing respects.
enum class Pointer { Default = 0, Busy = 11, Hand = 99 };

class PointerState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Pointer value() const { return m_value; }
    bool isBusy() const { return m_value == Pointer::Busy; }
    void set(Pointer value)
    {
        if (value == m_value)
            return;
        m_value = value;
        emit changed(value);
    }
    // Pointer convention for moves over buttons (hand) and over backgrounds and
    // lists (default): neither applies while the busy pointer is shown.
    void hover(Pointer value)
    {
        if (!isBusy())
            set(value);
    }

signals:
    void changed(velmora::Pointer value);

private:
    Pointer m_value = Pointer::Default;
};

// The progress bar's Text and Value.
class ProgressState : public QObject, public IProgressSink
{
    Q_OBJECT
public:
    using QObject::QObject;
    QString text() const override { return m_text; }
    int value() const override { return m_value; }
    void setText(const QString &text) override
    {
        if (text == m_text)
            return;
        m_text = text;
        emit textChanged(text);
    }
    void setValue(int value) override
    {
        if (value == m_value)
            return;
        m_value = value;
        emit valueChanged(value);
    }

signals:
    void textChanged(const QString &text);
    void valueChanged(int value);

private:
    QString m_text = QStringLiteral("Progress Bar");
    int m_value = 0;
};

// The output folder box's text. Setting it runs the change handler.
class TextBoxState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    const QString &text() const { return m_text; }
    // A new text runs the change handler, typed or set by the program alike. Its
    // errors reach the caller, like those of any routine it calls.
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        emit changed(text);
        if (m_changeHandler)
            m_changeHandler();
    }
    void setChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }

signals:
    void changed(const QString &text);

private:
    QString m_text;
    std::function<void()> m_changeHandler;
};

// The long actions (adding a folder, extraction, preview, rename run) run one at
// a time: they share the metadata reader and the busy pointer. A second one is
// refused without a message.
class ActionGate
{
public:
    class Ticket
    {
    public:
        explicit Ticket(ActionGate *gate) : m_gate(gate) {}
        ~Ticket()
        {
            if (m_gate)
                m_gate->finish();
        }
        Ticket(Ticket &&other) noexcept : m_gate(other.m_gate) { other.m_gate = nullptr; }
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;
        Ticket &operator=(Ticket &&) = delete;
        explicit operator bool() const { return m_gate != nullptr; }

    private:
        ActionGate *m_gate;
    };

    // A held ticket while no other action runs; an empty one otherwise.
    Ticket tryStart()
    {
        if (m_running)
            return Ticket(nullptr);
        m_running = true;
        m_abort = false;
        m_byUser = false;
        return Ticket(this);
    }
    bool isRunning() const { return m_running; }

    // Asked at shutdown or by the user: a running action stops at its next wait
    // or file. The request ends with that action, so it never stops a later one.
    void requestAbort()
    {
        m_abort = true;
        m_byUser = false;
    }
    bool abortRequested() const { return m_abort; }
    // The user asked (Escape): the action stops as for requestAbort, and, unlike
    // at shutdown, may then say what it had done. A later requestAbort (the
    // window closing) takes that back.
    void requestUserStop()
    {
        m_abort = true;
        m_byUser = true;
    }
    bool userStopRequested() const { return m_abort && m_byUser; }

    // Runs when an action that was asked to stop has ended, whatever state it
    // left the window in.
    void setStoppedHandler(std::function<void()> handler) { m_stopped = std::move(handler); }

private:
    void finish()
    {
        const bool stopped = m_abort;
        m_running = false;
        m_abort = false;
        m_byUser = false;
        if (stopped && m_stopped)
            m_stopped();
    }

    bool m_running = false;
    bool m_abort = false;
    bool m_byUser = false;
    std::function<void()> m_stopped;
};

} // namespace velmora
