// Writes a few short MP3 files for the demo's second member to share: MPEG-1 Layer III
// frames at 128 kbit/s and 44.1 kHz that decode to silence, and an ID3v1 tag each, so that
// they are shared with their rates and tags like real songs.
//
//     tdv-demo-songs FOLDER        (--help for the switches)
#include "platform/ProgramVersion.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Song {
    const char* file;
    const char* title;
    const char* artist;
    const char* album;
    unsigned char genre;
};

constexpr Song Songs[] = {
    {"Quiet Harbour.mp3", "Quiet Harbour", "The Demo Ensemble", "Silent Tracks", 12},
    {"Northern Lights.mp3", "Northern Lights", "The Demo Ensemble", "Silent Tracks", 12},
    {"Paper Boats.mp3", "Paper Boats", "Loop Station", "First Light", 17},
    {"Long Way Home.mp3", "Long Way Home", "Loop Station", "First Light", 17},
    {"Tolvane Theme.mp3", "Tolvane Theme", "Dovrel Orchestra", "Themes", 32},
};

// 144 * 128000 / 44100 bytes, no padding: header FF FB 90 00, then silent side
// information and main data (all zero).
constexpr std::size_t FrameBytes = 417;
// Over the library's smallest shared MP3 (500000 bytes): about 31 seconds each.
constexpr int Frames = 1200;

std::string field(const char* text, std::size_t width) {
    std::string f(text);
    f.resize(width, '\0');
    return f;
}

std::string id3v1(const Song& s) {
    return "TAG" + field(s.title, 30) + field(s.artist, 30) + field(s.album, 30) + field("2026", 4) +
           field("Tolvane Dovrel demo", 30) + std::string(1, static_cast<char>(s.genre));
}

bool write(const std::filesystem::path& path, const Song& song) {
    std::string frame(FrameBytes, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < Frames; ++i) out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
    const std::string tag = id3v1(song);
    out.write(tag.data(), static_cast<std::streamsize>(tag.size()));
    return static_cast<bool>(out);
}


constexpr const char* Usage =
    "Usage: tdv-demo-songs FOLDER\n"
    "\n"
    "Writes five short silent MP3 songs with ID3v1 tags into FOLDER (made if missing).\n"
    "\n"
    "Switches:\n"
    "  --version    print the version and end\n"
    "  -h, --help   print this help and end\n";

}  // namespace

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (argc == 2 && first == "--version") {
        std::printf("tdv-demo-songs %sa\n", tdv::platform::ProgramVersion);
        return 0;
    }
    // A folder named like a switch is taken only after "--".
    const bool separated = argc == 3 && first == "--";
    if (!(argc == 2 || separated) || (!separated && !first.empty() && first[0] == '-')) {
        if (argc >= 2 && first != "--" && !first.empty() && first[0] == '-')
            std::fprintf(stderr, "tdv-demo-songs: Unknown switch %s\n\n", first.c_str());
        std::fputs(Usage, stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[separated ? 2 : 1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const Song& song : Songs) {
        if (!write(folder / song.file, song)) {
            std::fprintf(stderr, "tdv-demo-songs: cannot write %s\n", (folder / song.file).c_str());
            return 1;
        }
    }
    return 0;
}
