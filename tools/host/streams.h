// State streams for clap.state: memory and file backed, with chunking and failure injection.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "abi/clap.h"

namespace zh {

constexpr uint64_t UNLIMITED = UINT64_MAX;

// Every stream belongs to the thread that called stream(): a read or write from any other
// thread fails (-1) and is counted in `offThreadCalls`.

// Collects written bytes. Accepts at most `maxChunk` bytes per write call; once `failAfter`
// bytes are stored, every further write returns `failValue` (-1 for an error, or 0).
struct MemOStream {
    const clap_ostream_t* stream();  // points ctx at this object
    std::string text() const { return std::string(data.begin(), data.end()); }

    std::vector<uint8_t> data;
    uint64_t maxChunk = UNLIMITED;
    uint64_t failAfter = UNLIMITED;
    int64_t failValue = -1;
    int calls = 0;
    int offThreadCalls = 0;
    std::thread::id owner;
    clap_ostream_t clap{};
};

// Delivers `data` at most `maxChunk` bytes per read, then 0 at the end. Once `failAfter`
// bytes were delivered, every further read returns -1.
struct MemIStream {
    MemIStream() = default;
    explicit MemIStream(const std::string& s) : data(s.begin(), s.end()) {}
    explicit MemIStream(std::vector<uint8_t> d) : data(std::move(d)) {}
    const clap_istream_t* stream();  // points ctx at this object

    std::vector<uint8_t> data;
    size_t pos = 0;
    uint64_t maxChunk = UNLIMITED;
    uint64_t failAfter = UNLIMITED;
    int calls = 0;
    int offThreadCalls = 0;
    std::thread::id owner;
    clap_istream_t clap{};
};

// Writes to a file; write returns -1 when the file system refuses.
struct FileOStream {
    FileOStream() = default;
    ~FileOStream() { close(); }
    FileOStream(const FileOStream&) = delete;
    FileOStream& operator=(const FileOStream&) = delete;
    bool open(const std::string& path);
    bool close();  // false if any write or the final flush failed
    const clap_ostream_t* stream();

    FILE* file = nullptr;
    bool failed = false;
    int offThreadCalls = 0;
    std::thread::id owner;
    clap_ostream_t clap{};
};

// Reads from a file; read returns -1 on a read error.
struct FileIStream {
    FileIStream() = default;
    ~FileIStream() { close(); }
    FileIStream(const FileIStream&) = delete;
    FileIStream& operator=(const FileIStream&) = delete;
    bool open(const std::string& path);
    void close();
    const clap_istream_t* stream();

    FILE* file = nullptr;
    int offThreadCalls = 0;
    std::thread::id owner;
    clap_istream_t clap{};
};

}  // namespace zh
