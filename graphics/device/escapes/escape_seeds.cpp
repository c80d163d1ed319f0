// Writes seeds of the escape fuzzers and of the KORVA reader into three folders below
// the one given: "escape" holds call sequences in the escape fuzzer's form (16-bit code,
// input size, output size, input), "image" application image pieces (8 choice bytes
// each), and "korva" the streams those calls leave on a device context inside a page and
// a page of drawing commands the encoders write, bare and framed as whole jobs.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "device/escapes/escape_fixture.h"
#include "device/korva/korva_decoder.h"
#include "device/korva/korva_encoder.h"

namespace {

using namespace kelv::graphics;

struct Call {
    uint16_t code;
    std::vector<uint8_t> in;
    uint16_t out_size;
};

void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The calls in the fuzzer's form, and the stream they leave.
bool WriteSequence(const std::filesystem::path& folder, const std::string& name, const std::vector<Call>& calls) {
    std::vector<uint8_t> input;
    kelv::device::MemorySink sink;
    {
        fixture::EscapeDevice device(&sink);
        if (!device.ok()) return false;
        for (const Call& call : calls) {
            Put16(input, call.code);
            Put16(input, static_cast<uint16_t>(call.in.size()));
            Put16(input, call.out_size);
            input.insert(input.end(), call.in.begin(), call.in.end());
            std::vector<uint8_t> in(call.in), out(call.out_size);
            (void)ServeEscape(device.pdev(), call.code, static_cast<ULONG>(in.size()), in.empty() ? nullptr : in.data(),
                              call.out_size, out.empty() ? nullptr : out.data());
        }
        if (device.Finish() != 0) return false;
    }
    Write(folder / "escape" / name, input);
    if (!sink.bytes.empty()) Write(folder / "korva" / (name + ".korva"), sink.bytes);
    return true;
}

// A job of one page: a clipped, filled path, a rectangle and a line, in both forms.
bool Drawing(std::vector<uint8_t>* bytes) {
    using namespace kelv::device;
    MemorySink sink;
    OutputStream* s = CreateOutputStream(nullptr);
    if (s == nullptr || OpenOnMemorySink(s, &sink) != 0) return false;
    const PointFix points[3] = {{160, 160}, {1600, 160}, {880, 1600}};
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    const ColourOperand red = {kColourRgb, {255, 0, 0}};
    const ColourOperand grey = {kColourGrey, {128, 0, 0}};
    int r = EmitStartJob(s, 0x90) | EmitStartPage(s, 1, 0, 5, 0, 0) | EmitOrientationMatrix(s, 1) |
            EmitTransform(s, identity) | EmitClipRect16(s, 0, 0, 4960, 7016) | EmitColor(s, 1, red) |
            EmitFillRule(s, 2) | EmitBeginPath(s) | EmitMoveTo(s, false, points[0]) |
            EmitPolyline(s, false, 2, points + 1) | EmitClosePath(s) | EmitEndPath(s) | EmitPaintOperation(s, 3) |
            EmitColor(s, 2, grey) | EmitLineWidthF(s, 2.5f) | EmitLineCap(s, 2) | EmitLineJoin(s, 3) |
            EmitRectangleF(s, 10.5f, 10.5f, 300.0f, 200.0f) | EmitRectangle16(s, 400, 400, 800, 900) |
            EmitResetClip(s) | EmitEndPage(s) | EmitEndJob(s);
    r |= FlushOutput(s);
    DestroyOutputStream(s);
    if (r != 0) return false;
    *bytes = std::move(sink.bytes);
    return true;
}

// The drawing bare, and framed as whole jobs the reader takes apart: with the PJL header
// (placeholder, job-control lines, the two text lines) and the job-information trailer,
// and in the bare command dialect behind a printing-instruction block. Each is checked
// to read back whole, so a seed never starts the fuzzer from a rejected input.
bool WriteDrawingJobs(const std::filesystem::path& folder) {
    std::vector<uint8_t> drawing;
    if (!Drawing(&drawing)) return false;
    const std::string uel = "\x1B%-12345X";
    const std::string text_lines = "%QZMRQ-1.5.1%\n%KELV-1.0%\n";
    const struct {
        const char* name;
        std::string head, tail;
    } jobs[] = {
        {"job-pjl.korva",
         uel + "@PJL JOB NAME=\"seed\"\n" + std::string(38, ' ') +
             "\n\n@PJL SET USERNAME=fuzz\r\n"
             "@PJL ENTER LANGUAGE=KORVA\n" +
             text_lines,
         uel + "@PJL COMMENT QZJOBINFO PAGES=1\n" + uel + "@PJL EOJ\n" + uel},
        {"job-bare.korva",
         "BLOCK\n" + uel + "@JOB\n" + std::string(20, ' ') + "\n@SET COPIES=1\n" + text_lines, "@END\n"},
    };
    Write(folder / "drawing.korva", drawing);
    for (const auto& job : jobs) {
        std::vector<uint8_t> bytes(job.head.begin(), job.head.end());
        bytes.insert(bytes.end(), drawing.begin(), drawing.end());
        bytes.insert(bytes.end(), job.tail.begin(), job.tail.end());
        if (!kelv::device::DecodeKorvaJob(bytes.data(), bytes.size()).ok) return false;
        Write(folder / job.name, bytes);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path folder = argv[1];
    for (const char* sub : {"escape", "image", "korva"}) std::filesystem::create_directories(folder / sub);
    const std::vector<uint8_t> copies = {3, 0, 0, 0};
    const std::vector<uint8_t> push = {5, 0, 'h', 'e', 'l', 'l', 'o'};
    const std::vector<uint8_t> name = {'D', 0, 'o', 0, 'c', 0, 0, 0};
    const auto query = [](uint16_t code) { return std::vector<uint8_t>{static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)}; };
    const bool ok =
        WriteSequence(folder, "queries",
                      {{kEscQuerySupport, query(kEscSetCopyCount), 0},
                       {kEscQuerySupport, query(kEscGetTechnology), 0},
                       {kEscGetTechnology, {}, 4},
                       {kEscGetPageCount, {}, 4},
                       {kEscGetPageNumber, {}, 4}}) &&
        WriteSequence(folder, "copies-and-name",
                      {{kEscSetCopyCount, copies, 4}, {kEscSetDocumentName, name, 0}}) &&
        WriteSequence(folder, "data-push", {{kEscDataPush, push, 0}, {kEscGetPageCount, {}, 4}}) &&
        WriteSequence(folder, "empty-page", {}) && WriteDrawingJobs(folder / "korva");
    if (!ok) return 1;
    // Application image pieces: one whole 24-bit piece, two halves of an 8-bit one, and
    // a rotated piece with a palette.
    Write(folder / "image" / "whole", {0x01, 0x40, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00});
    Write(folder / "image" / "halves", {0x02, 0x40, 0x00, 0x00, 0x00, 0x00, 0x02, 0x08,
                                        0x02, 0x40, 0x00, 0x80, 0x00, 0x00, 0x02, 0x08});
    Write(folder / "image" / "rotated", {0x03, 0x10, 0x00, 0x00, 0x00, 0x40, 0x00, 0x51});
    return 0;
}
