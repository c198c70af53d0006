// Host tool: turns the flat image of TELDO.EXE (linked at offset 0x100, like a .COM file)
// into an MZ executable. The header has no relocations: CS and SS are set 0x10 paragraphs
// below the load segment, which is the PSP's segment, so the code runs at PSP:0100 as linked.
//   teldo-mz-wrap IMAGE.BIN TELDO.EXE
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr unsigned kHeaderBytes = 32;          // two paragraphs: the 28-byte header, padded
constexpr unsigned kSegmentParagraphs = 0x1000; // the program owns one whole 64 KiB segment
constexpr unsigned kPspParagraphs = 0x10;
constexpr unsigned kMaxImage = 0x10000 - 0x100;
constexpr uint16_t kStackPointer = 0xFFF0;      // the start-up code sets the same

void put16(std::vector<uint8_t>& out, unsigned at, unsigned value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: teldo-mz-wrap IMAGE.BIN OUT.EXE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "teldo-mz-wrap: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (image.empty() || image.size() > kMaxImage) {
        std::fprintf(stderr, "teldo-mz-wrap: %s holds %zu bytes; 1 to %u fit the segment\n", argv[1],
                     image.size(), kMaxImage);
        return 1;
    }
    const unsigned fileBytes = kHeaderBytes + static_cast<unsigned>(image.size());
    const unsigned imageParagraphs = (static_cast<unsigned>(image.size()) + 15) / 16;
    const unsigned extraParagraphs = kSegmentParagraphs - kPspParagraphs - imageParagraphs;

    std::vector<uint8_t> out(kHeaderBytes, 0);
    out[0] = 'M';
    out[1] = 'Z';
    put16(out, 0x02, fileBytes % 512);           // bytes in the last 512-byte page
    put16(out, 0x04, (fileBytes + 511) / 512);   // pages in the file
    put16(out, 0x06, 0);                         // relocations
    put16(out, 0x08, kHeaderBytes / 16);         // header paragraphs
    put16(out, 0x0A, extraParagraphs);           // minimum extra memory
    put16(out, 0x0C, extraParagraphs);           // maximum: no more than the segment
    put16(out, 0x0E, 0x10000 - kPspParagraphs);  // SS, relative to the load segment
    put16(out, 0x10, kStackPointer);
    put16(out, 0x12, 0);                         // checksum, unused by DOS
    put16(out, 0x14, 0x100);                     // IP
    put16(out, 0x16, 0x10000 - kPspParagraphs);  // CS
    put16(out, 0x18, 0x1C);                      // relocation table offset
    put16(out, 0x1A, 0);                         // overlay number
    out.insert(out.end(), image.begin(), image.end());

    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file.flush()) {
        std::fprintf(stderr, "teldo-mz-wrap: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
