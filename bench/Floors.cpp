// SPDX-License-Identifier: GPL-3.0-or-later
#include "Floors.h"

#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace frazobor::bench {

// Reads a whole file into a buffer and looks for a section header there, or rewrites the file with
// one line changed by way of a temporary file and a rename. Write begins with Read, which leaves
// in m_buffer and m_size the bytes that Replace copies around the change. The temporary name lies
// in the file's own folder, so the rename stays inside it and a sync of m_directory covers the new
// entry.
FloorFile::FloorFile(std::string path)
    : m_path(std::move(path))
    , m_tempPath(m_path + ".floor")
{
    const std::size_t slash = m_path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : m_path.substr(0, slash + 1);
    m_directory = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

FloorFile::~FloorFile()
{
    if (m_directory >= 0)
        ::close(m_directory);
}

long FloorFile::Read(std::string_view sectionHeader)
{
    // Zeroed before the open, so that a failed read leaves no bytes of an earlier one counted as
    // current; Write takes this zero together with -1 as its sign to give up.
    m_size = 0;
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return -1;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    if (m_buffer.size() < size)
        m_buffer.resize(size);
    const ssize_t n = ::read(fd, m_buffer.data(), size);
    ::close(fd);
    if (n < 0)
        return -1;
    m_size = static_cast<std::size_t>(n);
    const void* hit = ::memmem(m_buffer.data(), m_size, sectionHeader.data(), sectionHeader.size());
    return hit ? static_cast<const char*>(hit) - m_buffer.data() : -1;
}

bool FloorFile::Write(std::string_view sectionHeader, std::string_view line)
{
    const long header = Read(sectionHeader);
    if (m_size == 0 && header < 0)
        return false;
    const char* const data = m_buffer.data();
    if (header < 0) {
        // A new section goes at the end of the file, as the program's write puts it.
        std::string appended(sectionHeader);
        appended.append("\n").append(line).append("\n");
        return Replace(m_size, m_size, appended);
    }
    const auto lineEndAfter = [&](std::size_t from) {
        const void* hit = std::memchr(data + from, '\n', m_size - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : m_size;
    };
    const std::size_t lineBegin =
        std::min(lineEndAfter(static_cast<std::size_t>(header)) + 1, m_size);
    // The newline itself stays in the suffix. In "[a]\nx=1\n" with the header at 0, lineBegin is 4
    // and lineEnd is 7, so "x=1" goes and the "\n" at 7 remains.
    const std::size_t lineEnd = lineEndAfter(lineBegin);

    return Replace(lineBegin, lineEnd, line);
}

bool FloorFile::Replace(std::size_t from, std::size_t to, std::string_view inserted)
{
    const char* const data = m_buffer.data();
    const int fd = ::open(m_tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    iovec parts[3] = {
        {const_cast<char*>(data), from},
        {const_cast<char*>(inserted.data()), inserted.size()},
        {const_cast<char*>(data + to), m_size - to},
    };
    const std::size_t total = parts[0].iov_len + parts[1].iov_len + parts[2].iov_len;
    bool ok = ::writev(fd, parts, 3) == static_cast<ssize_t>(total);
    // The call stands left of && so that it runs even after a short write, as the close below
    // does. Syncing before the rename keeps the file's name from pointing at data not yet on disk.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // A write that must survive a power cut syncs the folder after the rename.
    return ok && ::rename(m_tempPath.c_str(), m_path.c_str()) == 0 && ::fsync(m_directory) == 0;
}

} // namespace frazobor::bench
