// A picture writer that encodes into memory.
#pragma once

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "SafeOutput.h"
#include "UsageError.h"

namespace pellux::cli::oiio {

namespace OIIO = OIIO_NAMESPACE;

// A picture writer that encodes into memory, where no write can fail
// halfway, for the file to be written with every write checked: the image
// libraries do not all report a full disk, and libjpeg ends the process on a
// failed write.
//
// Most writers encode into a growing buffer. A writer handed its memory when
// it is made counts as open from then on, and the JPEG writer, destroyed
// without a successful open, finishes a compression it never started: a
// crash, or libjpeg ending the process once an earlier job has compressed. A
// writer that did not open is let go of its memory before it goes.
//
// The TIFF writer encodes into an anonymous file in memory instead: it links
// the EXIF directory (which an sRGB picture has) by reading its main
// directory back, and it reads nothing back from a buffer, so the TIFF it
// left there had a directory without the picture's size. So does the
// OpenEXR writer of several parts, which writes to the name it is opened on
// whatever it is given.
class PictureOutput {
public:
    explicit PictureOutput(const std::string& name) : out_(OIIO::ImageOutput::create(name)) {
        if (!out_) return;
        if (std::string_view(out_->format_name()) == "tiff") {
            makeMemoryFile(name);
        } else {
            out_ = OIIO::ImageOutput::create(name, &memory_);
        }
    }
    PictureOutput(const PictureOutput&) = delete;
    PictureOutput& operator=(const PictureOutput&) = delete;
    ~PictureOutput() {
        if (out_ && file_ < 0 && !opened_) out_->set_ioproxy(nullptr);
        if (mapped_ != nullptr) munmap(mapped_, mappedSize_);
        if (file_ >= 0) close(file_);
    }

    // Whether a writer goes by the name's extension.
    explicit operator bool() const { return out_ != nullptr; }
    OIIO::ImageOutput* operator->() const { return out_.get(); }
    OIIO::ImageOutput& operator*() const { return *out_; }

    // Encodes into the anonymous file in memory, for a writer of several
    // pictures that writes to the name it is opened on; before open.
    void encodeIntoFile(const std::string& name) {
        if (file_ >= 0) return;
        out_->set_ioproxy(nullptr);
        out_ = OIIO::ImageOutput::create(name);
        makeMemoryFile(name);
    }

    // Room for `size` bytes of encoded picture, where it grows as it comes.
    void reserve(std::size_t size) {
        if (file_ < 0) bytes_.reserve(size);
    }

    // The name the writer is opened on: `name`, or the memory file's.
    std::string target(const std::string& name) const {
        return file_ < 0 ? name : "/proc/self/fd/" + std::to_string(file_);
    }

    // Opens the writer on the first of `headers`, each a picture of the
    // file (OpenEXR's parts are all declared at once); the next are opened
    // with OIIO::ImageOutput::AppendSubimage on target(name).
    bool open(const std::string& name, const std::vector<OIIO::ImageSpec>& headers) {
        opened_ = headers.size() == 1
                      ? out_->open(target(name), headers.front())
                      : out_->open(target(name), static_cast<int>(headers.size()), headers.data());
        return opened_;
    }

    // The encoded picture, once the writer is closed; valid while this lives.
    std::string_view encoded() {
        if (file_ < 0) return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
        if (mapped_ == nullptr) {
            struct stat status {};
            if (fstat(file_, &status) != 0) throw WriteError(writeFailure(errno));
            mappedSize_ = static_cast<std::size_t>(status.st_size);
            if (mappedSize_ == 0) return {};
            void* mapped = mmap(nullptr, mappedSize_, PROT_READ, MAP_SHARED, file_, 0);
            if (mapped == MAP_FAILED) throw WriteError(writeFailure(errno));
            mapped_ = mapped;
        }
        return {static_cast<const char*>(mapped_), mappedSize_};
    }

private:
    void makeMemoryFile(const std::string& name) {
        file_ = memfd_create("pellux-picture", MFD_CLOEXEC);
        if (file_ < 0) {
            throw JobError("cannot encode " + name + ": no memory file (" + std::strerror(errno) +
                           ")");
        }
    }

    std::vector<unsigned char> bytes_;
    OIIO::Filesystem::IOVecOutput memory_{bytes_};
    std::unique_ptr<OIIO::ImageOutput> out_;
    int file_ = -1;  // the memory file, or -1
    bool opened_ = false;
    void* mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
};

}  // namespace pellux::cli::oiio
