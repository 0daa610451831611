/*
 * Builds the text of error reports and shows them, and plain notices, through an IMessageBox.
 * GuardedHandler::report joins the handler location it stored with the number of the failed
 * statement.
 */
#include "platform/ErrorReport.h"

#include "base/FileRoutines.h"

namespace velmora
{

QString HandlerLocation(const QString &module, const QString &handler)
{
    // The module and handler fill %1 and %2. The trailing space keeps "at line" apart from the
    // handler name.
    return QStringLiteral("in Velmorix2021/08/31.%1.%2 ").arg(module, handler);
}

QString ErrorReportText(const QString &description, const QString &location, int line)
{
    // The report's line breaks are CR LF and CR CR in the original form; here a
    // message box breaks lines at LF.
    return description + QLatin1Char('\n') + location + QStringLiteral("at line ") +
           QString::number(line) + QStringLiteral("\n\n") +
           QStringLiteral("Please email screenshot of this message to ") +
           QLatin1String(kSupportAddress);
}

void GuardedHandler::report(const QString &description, int line)
{
    // Error reports always use the fixed error title, an exclamation icon and OK only. Notices use
    // the application title and no icon.
    m_messageBox.show(QLatin1String(kErrorReportTitle),
                      ErrorReportText(description, m_location, line), MessageIcon::Exclamation,
                      MessageButtons::Ok);
}

void ShowNotice(IMessageBox &messageBox, const QString &text)
{
    messageBox.show(ApplicationTitle(), text, MessageIcon::None, MessageButtons::Ok);
}

void ShowNotice(IMessageBox &messageBox, const QString &text, const QString &details,
                DetailsView view)
{
    // Empty details fall back to the plain notice, so no empty details area is shown.
    if (details.isEmpty())
        ShowNotice(messageBox, text);
    else
        messageBox.showDetailed(ApplicationTitle(), text, details, view);
}

} // namespace velmora
