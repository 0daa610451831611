#pragma once

#include <QString>

#include <optional>
#include <utility>

#include "base/VelmoraError.h"
#include "platform/Platform.h"

namespace velmora
{

// Support address shown at the end of every error report.
inline constexpr const char *kSupportAddress = "support@velmora.example";
inline constexpr const char *kErrorReportTitle = "Application Error";

// Location text of a handler, such as
// "in Velmorix2021/08/31.Form1.PushButton8_Click ".
QString HandlerLocation(const QString &module, const QString &handler);

// The error report's text: description, line break, location, "at line N",
// a blank line and the support request.
QString ErrorReportText(const QString &description, const QString &location, int line);

// A plain notice or refusal ("No files added.", "Done."): OK only, no icon, the
// application title.
void ShowNotice(IMessageBox &messageBox, const QString &text);
// The same notice with `details` in a scrollable area below the text, open at
// once with DetailsView::Open; without details it is the plain notice.
void ShowNotice(IMessageBox &messageBox, const QString &text, const QString &details,
                DetailsView view = DetailsView::Folded);

// A guarded handler: a sequence of numbered statements. A statement that fails
// shows the error report for its number, and the handler goes on with the next
// statement. An error inside a routine called by a statement counts as that
// statement's.
class GuardedHandler
{
public:
    GuardedHandler(IMessageBox &messageBox, QString location)
        : m_messageBox(messageBox), m_location(std::move(location))
    {
    }

    // Runs one statement. Returns false when it failed (and was reported).
    template <class Statement> bool step(int line, Statement &&statement)
    {
        const std::optional<QString> error = CatchError(std::forward<Statement>(statement));
        if (error)
            report(*error, line);
        return !error;
    }

    void report(const QString &description, int line);
    const QString &location() const { return m_location; }

private:
    IMessageBox &m_messageBox;
    QString m_location;
};

} // namespace velmora
