#include "instances/mime.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace veldrin::instances {
namespace {

using namespace std::string_view_literals;

TEST(MimeTypes, ExtensionsAreLookedUpInAnyLetterCase) {
  const struct {
    std::string_view extension;
    std::string_view type;
  } cases[] = {
      {".png", "image/png"},
      {".PNG", "image/png"},
      {".Json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".7z", "application/x-7z-compressed"},
      {".zip", "application/zip"},
      {".yml", "application/yaml"},
      {"", ""},
      {".", ""},
      {".unknownext", ""},
      {"png", ""},
      {".tar.gz", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(MimeTypeByExtension(c.extension), c.type);
  }
}

TEST(MimeTypes, ContentIsSniffedBySignatureThenAsTextOrBinary) {
  const std::string kText = "text/plain; charset=utf-8";
  const std::string kBinary = "application/octet-stream";
  const std::string kHtml = "text/html; charset=utf-8";
  const struct {
    std::string_view what;
    std::string head;
    std::string type;
  } cases[] = {
      {"nothing", "", kText},
      {"plain text", "hello world\n\tsecond line\r\n", kText},
      {"UTF-8 text", "na\xC3\xAFve r\xC3\xA9sum\xC3\xA9", kText},
      {"control bytes", std::string("\x00\x01\x02"sv), kBinary},
      {"an escape byte is text", "colour \x1B[31m", kText},
      {"doctype after blanks", " \t\r\n\x0C<!DOCTYPE html><html>", kHtml},
      {"tag in mixed case", "<HtMl lang=en>", kHtml},
      {"tag closed at once", "<p>hello</p>", kHtml},
      {"comment", "<!-- note -->", kHtml},
      {"tag without its end byte", "<htmlx>", kText},
      {"tag cut short", "<html", kText},
      {"xml after blanks", "\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"pdf", "%PDF-1.7\n", "application/pdf"},
      {"pdf after a blank is text", " %PDF-1.7", kText},
      {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
      {"UTF-16 big-endian mark",
       std::string("\xFE\xFF\x00"
                   "a"sv),
       "text/plain; charset=utf-16be"},
      {"UTF-16 little-endian mark",
       std::string("\xFF\xFE"
                   "a\x00"sv),
       "text/plain; charset=utf-16le"},
      {"UTF-8 mark", "\xEF\xBB\xBFhi", kText},
      {"icon", std::string("\x00\x00\x01\x00\x01\x00"sv), "image/x-icon"},
      {"bmp", "BM6\x0C", "image/bmp"},
      {"gif", "GIF89a\x01", "image/gif"},
      {"webp",
       std::string("RIFF\x24\x00\x00\x00"
                   "WEBPVP8 "sv),
       "image/webp"},
      {"png", "\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR", "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"sun audio", ".snd", "audio/basic"},
      {"aiff",
       std::string("FORM\x00\x00\x10\x00"
                   "AIFF"sv),
       "audio/aiff"},
      {"mp3 with a tag", "ID3\x03", "audio/mpeg"},
      {"ogg", std::string("OggS\x00\x02"sv), "application/ogg"},
      {"midi", std::string("MThd\x00\x00\x00\x06\x00\x01"sv), "audio/midi"},
      {"avi",
       std::string("RIFF\x00\x10\x00\x00"
                   "AVI LIST"sv),
       "video/avi"},
      {"wave",
       std::string("RIFF\x00\x10\x00\x00"
                   "WAVEfmt "sv),
       "audio/wave"},
      {"mp4 by its major brand",
       std::string("\x00\x00\x00\x18"
                   "ftypmp42\x00\x00\x00\x00"
                   "isomiso2"sv),
       "video/mp4"},
      {"mp4 by a compatible brand",
       std::string("\x00\x00\x00\x14"
                   "ftypisom\x00\x00\x02\x00"
                   "mp41"sv),
       "video/mp4"},
      {"box size not a multiple of four",
       std::string("\x00\x00\x00\x15"
                   "ftypmp42\x00\x00\x00\x00"
                   "isomiso2\x00"sv),
       kBinary},
      {"box longer than the bytes",
       std::string("\x00\x00\x00\x20"
                   "ftypmp42\x00\x00\x00\x00"sv),
       kBinary},
      {"webm", "\x1A\x45\xDF\xA3\x9F", "video/webm"},
      {"embedded font", std::string(34, 'x') + "LP", "application/vnd.ms-fontobject"},
      {"truetype", std::string("\x00\x01\x00\x00\x00\x0E"sv), "font/ttf"},
      {"opentype", "OTTO", "font/otf"},
      {"font collection", "ttcf", "font/collection"},
      {"woff", "wOFF", "font/woff"},
      {"woff2", "wOF2", "font/woff2"},
      {"gzip", "\x1F\x8B\x08\x00", "application/x-gzip"},
      {"zip", "PK\x03\x04\x14\x00", "application/zip"},
      {"rar 4", std::string("Rar!\x1A\x07\x00"sv), "application/x-rar-compressed"},
      {"rar 5", std::string("Rar!\x1A\x07\x01\x00"sv), "application/x-rar-compressed"},
      {"wasm",
       std::string("\x00"
                   "asm\x01\x00\x00\x00"sv),
       "application/wasm"},
      {"binary past the first 512 bytes", std::string(512, 'a') + std::string(1, '\0'), kText},
      {"binary at byte 512", std::string(511, 'a') + std::string(1, '\0'), kBinary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SniffContentType(c.head), c.type);
  }
}

}  // namespace
}  // namespace veldrin::instances
