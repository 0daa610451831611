#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace velmora
{

// The error that routines raise and guarded handlers report.
class VelmoraError : public std::runtime_error
{
public:
    explicit VelmoraError(const QString &description)
        : std::runtime_error(description.toStdString()), m_description(description)
    {
    }
    const QString &description() const { return m_description; }

private:
    QString m_description;
};

// Runs `statement` and returns the description of the error it raised, or
// nullopt when it raised none. A VelmoraError gives its description, any other
// standard exception its what() text.
template <class Statement> std::optional<QString> CatchError(Statement &&statement)
{
    try {
        std::forward<Statement>(statement)();
        return std::nullopt;
    } catch (const VelmoraError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    }
}

} // namespace velmora
