#pragma once

#include <QString>

namespace velmora
{

// Where a long action shows how far it is: a text and a value from 0 to 100.
class IProgressSink
{
public:
    virtual ~IProgressSink() = default;
    virtual QString text() const = 0;
    virtual int value() const = 0;
    virtual void setText(const QString &text) = 0;
    virtual void setValue(int value) = 0;
};

} // namespace velmora
