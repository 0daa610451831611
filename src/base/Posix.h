#pragma once

// Small helpers around the POSIX calls the file routines make.

#include <QString>

#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace velmora
{

// The system's text for an errno value, in the locale's encoding.
inline QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Owns one file descriptor and closes it when it goes.
class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    int get() const { return m_fd; }
    // Hands the descriptor over; the holder closes nothing afterwards.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Copies all bytes from `in` to `out` (both open, at their starts, `out`
// empty), through the kernel's copy path when the file systems offer it;
// `source` is the status of `in` when it was opened. A source with holes is
// copied range by range, its holes kept as holes where the file systems tell
// them apart. Returns 0 or an errno value.
int CopyFileContent(int in, int out, const struct stat &source) noexcept;

} // namespace velmora
