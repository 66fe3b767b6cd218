// State streams over memory and files.
#include "tools/host/streams.h"

#include <algorithm>
#include <cstring>

namespace zh {
namespace {

// False (and counted) when the stream is used off the thread it was handed out on.
template <class S>
bool onOwner(S& s) {
    if (std::this_thread::get_id() == s.owner) return true;
    ++s.offThreadCalls;
    return false;
}

// [main-thread]
int64_t mem_write(const clap_ostream_t* s, const void* buf, uint64_t size) {
    // The clap record's ctx leads back to the stream object, which is how a plain C callback
    // reaches its state.
    MemOStream& o = *static_cast<MemOStream*>(s->ctx);
    ++o.calls;
    if (!onOwner(o)) return -1;
    // This check comes first so that the subtraction in the next lines cannot wrap below zero.
    // With failAfter 10 and 8 bytes stored, a 5-byte write stores 2 and returns 2, and the write
    // after it gets failValue.
    if (o.data.size() >= o.failAfter) return o.failValue;
    if (size > 0 && !buf) return -1;
    uint64_t n = std::min({size, o.maxChunk, o.failAfter - o.data.size()});
    const auto* p = static_cast<const uint8_t*>(buf);
    o.data.insert(o.data.end(), p, p + n);
    return int64_t(n);
}

// [main-thread]
int64_t mem_read(const clap_istream_t* s, void* buf, uint64_t size) {
    MemIStream& i = *static_cast<MemIStream*>(s->ctx);
    ++i.calls;
    if (!onOwner(i)) return -1;
    if (i.pos >= i.failAfter) return -1;
    if (size > 0 && !buf) return -1;
    uint64_t n = std::min({size, i.maxChunk, uint64_t(i.data.size() - i.pos), i.failAfter - i.pos});
    // At the end of the data n is 0, so the copy is skipped, a null buf with size 0 is never
    // handed to memcpy, and the return value 0 signals the end.
    if (n > 0) std::memcpy(buf, i.data.data() + i.pos, n);
    i.pos += n;
    return int64_t(n);
}

// [main-thread]
int64_t file_write(const clap_ostream_t* s, const void* buf, uint64_t size) {
    FileOStream& o = *static_cast<FileOStream*>(s->ctx);
    if (!onOwner(o)) return -1;
    if (!o.file || (size > 0 && !buf)) return -1;
    size_t n = std::fwrite(buf, 1, size, o.file);
    if (n == 0 && size > 0) {
        // The flag outlives this call, so close() still reports the failure when the caller
        // ignored the -1.
        o.failed = true;
        return -1;
    }
    return int64_t(n);
}

// [main-thread]
int64_t file_read(const clap_istream_t* s, void* buf, uint64_t size) {
    FileIStream& i = *static_cast<FileIStream*>(s->ctx);
    if (!onOwner(i)) return -1;
    if (!i.file || (size > 0 && !buf)) return -1;
    size_t n = std::fread(buf, 1, size, i.file);
    // fread gives 0 both at the end of the file and on an error; ferror tells them apart, and a
    // plain end returns 0.
    if (n == 0 && std::ferror(i.file)) return -1;
    return int64_t(n);
}

}  // namespace

const clap_ostream_t* MemOStream::stream() {
    // The record is rebuilt on each call, so ctx matches the object's present address; the
    // returned pointer is good only while the object stays there. Data and limits are not reset.
    clap = {this, mem_write};
    owner = std::this_thread::get_id();
    return &clap;
}

const clap_istream_t* MemIStream::stream() {
    clap = {this, mem_read};
    owner = std::this_thread::get_id();
    return &clap;
}

bool FileOStream::open(const std::string& path) {
    close();
    // Cleared after close(), which may have set it for the previous file.
    failed = false;
    file = std::fopen(path.c_str(), "wb");
    return file != nullptr;
}

bool FileOStream::close() {
    if (!file) return !failed;
    // fclose writes out what stdio still buffers, so a full disk may show up only here.
    if (std::fclose(file) != 0) failed = true;
    file = nullptr;
    return !failed;
}

const clap_ostream_t* FileOStream::stream() {
    clap = {this, file_write};
    owner = std::this_thread::get_id();
    return &clap;
}

bool FileIStream::open(const std::string& path) {
    close();
    file = std::fopen(path.c_str(), "rb");
    return file != nullptr;
}

void FileIStream::close() {
    if (file) std::fclose(file);
    file = nullptr;
}

const clap_istream_t* FileIStream::stream() {
    clap = {this, file_read};
    owner = std::this_thread::get_id();
    return &clap;
}

}  // namespace zh
