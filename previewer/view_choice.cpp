/*
 * Picks the view for a path. ChooseView asks ViewFacts in a fixed order, then matches the
 * lower-cased extension from PlainExtension against dot-separated lists. LooksBinary and
 * BinaryScanner supply the byte test for files without an extension.
 */
#include "previewer/view_choice.h"

#include <vector>

#include "base/case_map.h"

namespace kavo::preview {

std::u16string PlainExtension(std::u16string_view path) {
    const size_t slash = path.rfind(u'\\');
    const size_t dot = path.rfind(u'.');
    // Only a backslash separates folders, and only a dot after the last one counts:
    // "C:\dir.x\file" has no extension, while "name." gives ".".
    if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) {
        return {};
    }
    for (char16_t c : path.substr(dot + 1)) {
        const bool alnum =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!alnum) {
            return {};
        }
    }
    return Lower(path.substr(dot));
}

ViewChoice ChooseView(const std::u16string& path, ViewFacts& facts) {
    if (path.empty()) {
        return {ViewKind::kNull, u""};
    }
    if (!facts.Exists(path)) {
        return {ViewKind::kNull, u"VIEW.FileNotExist"};
    }
    // The order settles overlaps: a lister plugin wins over the folder and extension checks.
    if (facts.ListerShows(path)) {
        return {ViewKind::kLister, u""};
    }
    if (facts.IsFolder(path)) {
        return {ViewKind::kFolder, u""};
    }
    const std::u16string ext = PlainExtension(path);
    // A bare "." from a name ending in a dot is treated like no extension.
    if (ext.empty() || ext == u".") {
        if (facts.LooksBinary(path)) {
            return {ViewKind::kNull, u"VIEW.BinaryFile"};
        }
        return {ViewKind::kText, u""};
    }
    // The trailing dot makes matches whole: ".mp." is not found inside ".mp3.", and ".ti." is not
    // found inside ".tif.".
    const std::u16string key = ext + u".";
    auto in = [&](std::u16string_view list) { return list.find(key) != std::u16string_view::npos; };
    if (in(u".bmp.jpg.png.gif.jpeg.emf.wmf.ico.tif.tiff.") ||
        in(u".avi.wmv.mp4.mpg.mkv.asf.flv.mov.mts.")) {
        return {ViewKind::kThumb, u""};
    }
    if (in(u".exe.dll.sys.obj.class.msi.")) {
        return {ViewKind::kNull, u"VIEW.BinaryFile"};
    }
    if (in(u".iso.rar.zip.gz.bz2.cab.7z.")) {
        return {ViewKind::kNull, u"VIEW.ArchiveFile"};
    }
    if (in(u".mp3.wav.midi.ape.flac.wma.")) {
        return {ViewKind::kNull, u"VIEW.AudioFile"};
    }
    if (ext == u".vsd" || ext == u".vsdx") {
        return {ViewKind::kVisio, u""};
    }
    return {ViewKind::kText, u""};
}

bool BinaryScanner::Feed(const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        if ((b >= 1 && b <= 6) || b == 11 || (b >= 14 && b <= 26) || (b >= 28 && b <= 31)) {
            return true;
        }
        // last_zero_ is kept between calls, so two zero bytes split across blocks are still
        // caught.
        if (b == 0) {
            if (last_zero_) {
                return true;
            }
            last_zero_ = true;
        } else {
            last_zero_ = false;
        }
    }
    return false;
}

bool LooksBinary(FileReader* reader) {
    if (reader == nullptr) {
        return true;
    }
    const std::optional<uint64_t> size = reader->Size();
    if (!size || *size > kBinaryTestMaxFile) {
        return true;
    }
    BinaryScanner scanner;
    std::vector<uint8_t> block(4096);
    uint64_t scanned = 0;
    // Scanning goes on while at most 4194304 bytes have been scanned: full 4096-byte blocks reach
    // exactly that after 1024 reads, so a 1025th block is still read.
    while (scanned <= kBinaryTestScan) {
        const std::optional<size_t> got = reader->Read(block.data(), block.size());
        // A read error counts as binary; a read of 0 bytes is the end of the file, and the file
        // counts as text.
        if (!got) {
            return true;
        }
        if (*got == 0) {
            break;
        }
        if (scanner.Feed(block.data(), *got)) {
            return true;
        }
        scanned += *got;
    }
    return false;
}

}  // namespace kavo::preview
