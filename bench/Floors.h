// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the machine needs, at the least, to read or to rewrite the store once: the
// floors each command is measured against. Nothing here knows the INI dialect or the
// file's encoding; it only moves bytes.

namespace frazobor::bench {

class FloorFile {
public:
    explicit FloorFile(std::string path);
    ~FloorFile();
    FloorFile(const FloorFile&) = delete;
    FloorFile& operator=(const FloorFile&) = delete;

    // One read of the whole file: open, fstat, a single read() into a buffer that is
    // kept from call to call, close; then memmem for the section header. Returns the
    // header's offset, or -1.
    long Read(std::string_view sectionHeader);

    // Read(), then the line after the section header gives way to `line` (or, with no
    // such header, the header and the line go at the end), and the file's new bytes
    // (prefix, line, suffix) go to a new file beside it, which is fsynced and renamed
    // over the file; then the folder is fsynced. Returns false when any step fails.
    bool Write(std::string_view sectionHeader, std::string_view line);

private:
    // Bytes [from, to) of the last read give way to `inserted`, written as above.
    bool Replace(std::size_t from, std::size_t to, std::string_view inserted);

    std::string m_path;
    std::string m_tempPath;
    std::vector<char> m_buffer;
    std::size_t m_size = 0;
    int m_directory = -1; // kept open, as cheap as a folder sync can be
};

} // namespace frazobor::bench
