// Release-2004 DWG files: the decompressor, the container (encrypted file header, page map,
// section map, data pages) rebuilt as a release-2000 image, the checks that refuse a
// damaged container with a message, and the corpus's AC1018 files against their
// LibreDWG's dumps (DWGTwinTest compares them with their release-2000 siblings).

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "dwg/DWG.h"
#include "dwg/DWG2004.h"
#include "dwg/DWGConverter.h"
#include "model/Blocks.h"
#include "render/DWGImage.h"

namespace draftwell {
namespace {

using Bytes = std::vector<uint8_t>;

// Data as the format's literal runs only (each of 4 bytes or more), as a compressor
// that found nothing to repeat writes it.
std::string Literal(std::string_view data) {
  std::string out;
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t left = data.size() - pos;
    // Runs are at most 1000 bytes. A run is cut short only when more than 1004 bytes are left, so
    // the last run keeps at least 5 bytes and never falls under the 4-byte minimum of a literal
    // run.
    const size_t n = left > 1004 ? 1000 : left;
    // Runs of 4 to 18 bytes fit their length into the opcode byte itself as n - 3, so 4 gives 1
    // and 18 gives 15. Longer runs write a zero opcode, then the extended length n - 18.
    if (n <= 18) {
      out += static_cast<char>(n - 3);
    } else {
      out += '\0';
      // The extended length is a chain of zero bytes, each worth 255, then a final byte from 1 to
      // 255. The loop subtracts only while more than 255 is left, so the final byte is never zero.
      // For 278 bytes, k = 260 gives one zero byte, then 5; for 1000 bytes, k = 982 gives three
      // zero bytes, then 217.
      size_t k = n - 18;
      for (; k > 255; k -= 255) out += '\0';
      out += static_cast<char>(k);
    }
    out.append(data.substr(pos, n));
    pos += n;
  }
  return out;
}

// Little-endian: byte i gets bits 8i to 8i+7 of v. The string must already be at least at + 4
// long, since this writes through operator[].
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// Low word first, as a little-endian 64-bit value.
void Put64(std::string& s, size_t at, uint64_t v) {
  Put32(s, at, static_cast<uint32_t>(v));
  Put32(s, at + 4, static_cast<uint32_t>(v >> 32));
}

// Starts from the last byte so each shift moves the bytes read earlier up, giving the
// little-endian value.
uint32_t Get32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// One named section of the test file. Build splits Data into pages of PageSize bytes, the last
// page taking what remains.
struct TestSection {
  std::string Name;
  std::string Data;
  uint32_t PageSize = 0x7400;
};

// A small release-2004 file: every section's pages, the section map and the page map
// after the 0x100 bytes of file header. Hooks change the maps before they are compressed
// (or compress them otherwise) to damage the file on purpose.
struct Test2004File {
  // Their order is the order of their descriptions in the section map and of their pages in the
  // file.
  std::vector<TestSection> Sections;
  // Written to byte 24 of the plain file header; with 1 the loader refuses the file as encrypted
  // by password.
  uint8_t SecurityFlags = 0;
  std::function<void(std::string& sectionMap)> EditSectionMap;
  std::function<void(std::string& pageMap)> EditPageMap;
  // Literal runs by default. A damage case swaps in a compressor whose output no longer matches
  // the sizes the system page header states.
  std::function<std::string(const std::string&)> CompressSectionMap = Literal;
  std::function<void(std::string& header)> EditHeader;
  // Where the description of each section starts in the section map.
  mutable std::vector<size_t> DescriptionAt;

  // Lays out data pages, then the section map page, then the page map page, because each map holds
  // the numbers and sizes of pages written before it. The 0x6C-byte header is encrypted into the
  // plain 0x100-byte file header last.
  std::string Build() const {
    std::vector<std::string> pages;  // whole pages in file order; page n is pages[n - 1]
    // The section map's 20-byte head: the description count (the sections plus the unnamed first
    // one), then 2, then the page size 0x7400.
    std::string map(20, '\0');
    Put32(map, 0, static_cast<uint32_t>(Sections.size() + 1));
    Put32(map, 4, 2);
    Put32(map, 8, 0x7400);
    map.append(96, '\0');  // the first, unnamed description
    DescriptionAt.clear();
    for (const TestSection& s : Sections) {
      // At least one page even for empty data; 0x7400 * 2 + 10 bytes give 3 pages.
      const size_t count = std::max<size_t>(1, (s.Data.size() + s.PageSize - 1) / s.PageSize);
      // A 96-byte description: the 64-bit data size at 0, the page count at 8, the page size at
      // 12, the value 2 at 20 and the name from 32. One 16-byte entry per page follows it, and the
      // damage cases patch these offsets through DescriptionAt.
      std::string d(96, '\0');
      Put64(d, 0, s.Data.size());
      Put32(d, 8, static_cast<uint32_t>(count));
      Put32(d, 12, s.PageSize);
      Put32(d, 20, 2);
      std::memcpy(d.data() + 32, s.Name.data(), s.Name.size());
      for (size_t i = 0; i < count; ++i) {
        const std::string chunk = s.Data.substr(i * s.PageSize, s.PageSize);
        // Each data page is a zeroed 0x20-byte header followed by the compressed chunk.
        pages.push_back(std::string(0x20, '\0') + Literal(chunk));
        // An entry holds the page's 1-based number (its index in pages after the push_back), its
        // compressed size without the 0x20 header, and the chunk's 64-bit offset in the section's
        // data.
        std::string entry(16, '\0');
        Put32(entry, 0, static_cast<uint32_t>(pages.size()));
        Put32(entry, 4, static_cast<uint32_t>(pages.back().size() - 0x20));
        Put64(entry, 8, i * s.PageSize);
        d += entry;
      }
      // Taken before the append, so it points at the description's first byte.
      DescriptionAt.push_back(map.size());
      map += d;
    }
    // Runs only after every DescriptionAt value is set, so the hooks can find their offsets.
    if (EditSectionMap) EditSectionMap(map);
    pages.push_back(SystemPage(0x4163003B, map, CompressSectionMap));
    // 1-based number of the section map page, which is the last entry of pages.
    const uint32_t sectionMapPage = static_cast<uint32_t>(pages.size());
    // The page map lists every page, itself included; its size does not depend on the
    // values it holds.
    std::string pageMap(8 * (pages.size() + 1), '\0');
    // Literal's output length depends only on its input's length. Compressing the zeroed page map
    // therefore gives the size the filled one will have, which the map's own last entry needs
    // before any value is written.
    const size_t pageMapSize = SystemPage(0, pageMap, Literal).size();
    for (size_t i = 0; i <= pages.size(); ++i) {
      // Entry i holds page number i + 1 and that page's full size including its header.
      Put32(pageMap, 8 * i, static_cast<uint32_t>(i + 1));
      Put32(pageMap, 8 * i + 4,
            static_cast<uint32_t>(i < pages.size() ? pages[i].size() : pageMapSize));
    }
    // Runs after every size is computed, so a damaged page map keeps the length its own entry
    // states.
    if (EditPageMap) EditPageMap(pageMap);
    std::string file(0x100, '\0');
    file.replace(0, 6, "AC1018");
    file[19] = 30;
    file[24] = static_cast<char>(SecurityFlags);
    for (const std::string& p : pages) file += p;
    // The page map page's offset in the file; the header stores it relative to the end of the
    // 0x100-byte plain header.
    const uint64_t pageMapAt = file.size();
    file += SystemPage(0x41630E3B, pageMap, Literal);
    std::string header(0x6C, '\0');
    header.replace(0, 11, "AcFssFcAJMB");
    Put64(header, 0x54, pageMapAt - 0x100);
    Put32(header, 0x5C, sectionMapPage);
    if (EditHeader) EditHeader(header);
    // The header is stored at file offset 0x80, XORed byte by byte with a linear congruential
    // sequence seeded with 1. Each step multiplies the state by 214013 and adds 2531011, and bits
    // 16 to 23 of the state mask the next byte. EditHeader has already run on the plain values.
    uint32_t seed = 1;
    for (size_t i = 0; i < header.size(); ++i) {
      seed = seed * 214013u + 2531011u;
      file[0x80 + i] = static_cast<char>(header[i] ^ static_cast<char>(seed >> 16));
    }
    return file;
  }

  // Builds a system page: a 0x14-byte header with the type, the uncompressed size, the compressed
  // size and the value 2 at 12, followed by the compressed data. Both sizes come from the actual
  // strings, so a compressor that drops bytes leaves a header that claims more than the data
  // expands to.
  static std::string SystemPage(uint32_t type, const std::string& data,
                                const std::function<std::string(const std::string&)>& compress) {
    const std::string packed = compress(data);
    std::string page(0x14, '\0');
    Put32(page, 0, type);
    Put32(page, 4, static_cast<uint32_t>(data.size()));
    Put32(page, 8, static_cast<uint32_t>(packed.size()));
    Put32(page, 12, 2);
    return page + packed;
  }
};

// Bytes change along the data, with a step of 7 plus 1 more every 256 bytes. A page placed at the
// wrong offset, or a repeat copying the wrong bytes, therefore shows in a comparison.
std::string Pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 + (i >> 8));
  return s;
}

// Only the handles section needs several pages (three); each other section fits in one.
Test2004File FourSections() {
  Test2004File f;
  f.Sections = {{"AcDb:Header", Pattern(40, 'h')},
                {"AcDb:Classes", Pattern(30, 'c')},
                {"AcDb:Handles", Pattern(0x7400 * 2 + 10, 'm')},
                {"AcDb:AcDbObjects", Pattern(100, 'o')}};
  return f;
}

// Returns the loader's message, or "no error". That text holds none of the expected fragments, so
// a file that loads fails the find in the caller.
std::string BuildError(const std::string& file) {
  try {
    BuildRelease2000Image(file);
  } catch (const EdwgError& e) {
    return e.what();
  }
  return "no error";
}

// The decompressor -------------------------------------------------------------------------

struct DecompressCase {
  const char* name;
  Bytes input;
  size_t outLength;
  std::string expected;  // the output, or a part of the error message
  // Whether Decompress is expected to throw; expected then holds a fragment of the message.
  bool fails = false;
};

TEST(DWG2004Test, DecompressorFollowsTheOpcodes) {
  const std::string runOf278 = Pattern(278, 'a');
  Bytes extended = {0x00, 0x00, 0x05};
  extended.insert(extended.end(), runOf278.begin(), runOf278.end());
  const DecompressCase cases[] = {
      {"literal run of opcode + 3", {0x01, 'a', 'b', 'c', 'd'}, 10, "abcd"},
      {"extended literal run: 18 + 255 + 5", extended, 1000, runOf278},
      {"back distance 1 repeats the last byte",
       {0x01, 'a', 'b', 'c', 'd', 0x60, 0x00},
       100,
       "abcdddddd"},
      {"two-byte distance with two trailing literals",
       {0x01, 'a', 'b', 'c', 'd', 0x22, 0x0E, 0x00, 'x', 'y'},
       100,
       "abcdabcdxy"},
      {"output full: the match is cut", {0x01, 'a', 'b', 'c', 'd', 0x22, 0x0C, 0x00}, 6, "abcdab"},
      {"0x11 ends the data", {0x01, 'a', 'b', 'c', 'd', 0x11, 0x7F, 0x7F}, 100, "abcd"},
      {"a match before any output", {0x60, 0x00}, 10, "reaches 1 bytes back, after only 0", true},
      {"a back distance larger than the output",
       {0x01, 'a', 'b', 'c', 'd', 0x22, 0x24, 0x00},
       100,
       "reaches 10 bytes back, after only 4",
       true},
      {"a literal run past the input", {0x05, 'a'}, 100, "past the end of the data", true},
      {"an extended length past the input", {0x00, 0x00, 0x00}, 100, "past the end", true},
      {"a distance cut off by the input end",
       {0x01, 'a', 'b', 'c', 'd', 0x22, 0x0C},
       100,
       "past the end",
       true},
  };
  for (const DecompressCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The output already holds "prefix". Decompress appends to it, returns only the count it
    // added, and measures back distances against its own output alone, so the case with no output
    // reports "after only 0".
    TdwgStream out = "prefix";
    try {
      const size_t n = Decompress(out, c.input.data(), c.input.size(), c.outLength, "test data");
      EXPECT_FALSE(c.fails);
      EXPECT_EQ(out, "prefix" + c.expected);
      EXPECT_EQ(n, c.expected.size());
    } catch (const EdwgError& e) {
      EXPECT_TRUE(c.fails);
      // Each message must hold both the fault and the name passed in, "test data".
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("test data"), std::string::npos) << e.what();
    }
  }
}

// The container ----------------------------------------------------------------------------

TEST(DWG2004Test, SectionsAreRebuiltAsARelease2000Image) {
  const Test2004File f = FourSections();
  const TdwgStream image = BuildRelease2000Image(f.Build());
  ASSERT_GE(image.size(), 80u);
  EXPECT_EQ(image.substr(0, 6), "AC1018");
  // Offset 21 holds the number of section locators: 4, one per section read.
  EXPECT_EQ(Get32(image, 21), 4u);
  // Section data starts at offset 80 and follows back to back in locator order, with nothing after
  // the last section.
  size_t expectedAt = 80;
  for (uint8_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(f.Sections[i].Name);
    // Locators of 9 bytes each start at 25: a number byte, a 32-bit address and a 32-bit size.
    // Number i matches the section's place in FourSections.
    const size_t locator = 25 + 9 * i;
    EXPECT_EQ(static_cast<uint8_t>(image[locator]), i);
    const uint32_t at = Get32(image, locator + 1);
    const uint32_t size = Get32(image, locator + 5);
    EXPECT_EQ(at, expectedAt);
    // The handles section spans three pages: two full ones and a last of 10 bytes.
    EXPECT_EQ(size, f.Sections[i].Data.size());
    EXPECT_EQ(image.substr(at, size), f.Sections[i].Data);
    expectedAt += size;
  }
  EXPECT_EQ(image.size(), expectedAt);
}

TEST(DWG2004Test, MissingSectionsHaveNoLocator) {
  Test2004File f = FourSections();
  f.Sections.erase(f.Sections.begin() + 1);  // no classes
  f.Sections[0].Name = "AcDb:Preview";       // nor header variables
  const TdwgStream image = BuildRelease2000Image(f.Build());
  EXPECT_EQ(Get32(image, 21), 2u);
  // Locators keep the number of their section kind, not their position. Handles stay 2 and objects
  // stay 3 after the others are gone, and the preview section gets no locator.
  EXPECT_EQ(image[25], 2);
  EXPECT_EQ(image[34], 3);
}

struct DamageCase {
  const char* name;
  std::function<void(Test2004File&)> damage;
  const char* message;  // a part of the error
};

TEST(DWG2004Test, DamagedContainersEndTheLoadWithAMessage) {
  const DamageCase cases[] = {
      {"a page count whose 16-byte entries wrap 32 bits",
       [](Test2004File& f) {
         // 0x10000000 entries of 16 bytes come to 2^32 bytes, which wraps to 0 in 32 bits. The
         // count must still be refused.
         f.EditSectionMap = [&f](std::string& m) { Put32(m, f.DescriptionAt[2] + 8, 0x10000000); };
       },
       "names 268435456 pages, more than the map"},
      {"a page number outside the page table",
       [](Test2004File& f) {
         // Offset 96 from the description's start is the page number in the section's first entry.
         f.EditSectionMap = [&f](std::string& m) { Put32(m, f.DescriptionAt[3] + 96, 999); };
       },
       "the section AcDb:AcDbObjects names page 999, which the page map does not hold"},
      {"a last page whose remaining size would be negative",
       [](Test2004File& f) {
         // 0x7400 bytes over 3 pages of 0x7400: after two full pages the third would have -0x7400
         // bytes left.
         f.EditSectionMap = [&f](std::string& m) { Put64(m, f.DescriptionAt[2], 0x7400); };
       },
       "the section AcDb:Handles of 29696 bytes cannot fill 3 pages"},
      {"a section larger than its pages",
       [](Test2004File& f) {
         // 0x10000 header bytes exceed the single 0x7400-byte page the description lists.
         f.EditSectionMap = [&f](std::string& m) { Put64(m, f.DescriptionAt[0], 0x10000); };
       },
       "does not fit in 1 pages"},
      {"a page size beyond any page",
       [](Test2004File& f) {
         f.EditSectionMap = [&f](std::string& m) { Put32(m, f.DescriptionAt[0] + 12, 1u << 30); };
       },
       "has pages of 1073741824 bytes"},
      {"page data past the end of the file",
       [](Test2004File& f) {
         f.EditSectionMap = [&f](std::string& m) {
           // Offset 96 + 4 is the compressed size in the first entry; 0x7FFFFFFF bytes run past
           // any file this builds.
           Put32(m, f.DescriptionAt[1] + 96 + 4, 0x7FFFFFFF);
         };
       },
       "of the section AcDb:Classes (2147483647 bytes at offset"},
      {"a section map on a page the page map lacks",
       [](Test2004File& f) { f.EditHeader = [](std::string& h) { Put32(h, 0x5C, 77); }; },
       "the section map is on page 77"},
      {"a page map address past the file",
       [](Test2004File& f) {
         f.EditHeader = [](std::string& h) { Put64(h, 0x54, 0x123456789ull); };
       },
       "page map address 0x123456789 lies outside the file"},
      {"a system page that claims more than it can expand to",
       [](Test2004File& f) {
         // Only 8 bytes of the compressed map survive, while the page header claims the full
         // 65536-byte map.
         f.CompressSectionMap = [](const std::string& m) { return Literal(m).substr(0, 8); };
         f.EditSectionMap = [](std::string& m) { m.resize(1 << 16); };
       },
       "claims 65536 bytes"},
      {"a back distance larger than the output in the section map",
       [](Test2004File& f) {
         f.CompressSectionMap = [](const std::string& m) {
           // Places a back reference after the first 8 literal bytes. The message gives its
           // distance, 125, against the 8 bytes of output so far.
           return Literal(m.substr(0, 8)) + std::string("\x22\xF0\x01", 3) + Literal(m.substr(8));
         };
       },
       "reaches 125 bytes back, after only 8 bytes of output"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Test2004File f = FourSections();
    c.damage(f);
    const std::string message = BuildError(f.Build());
    // Each message must hold its fragment and start with "DWG: ".
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(message.rfind("DWG: ", 0), 0u) << message;
  }
}

// Through the drawing image ----------------------------------------------------------------

TEST(DWG2004Test, PasswordProtectedFilesAreRefusedBeforeTheirSections) {
  Test2004File f = FourSections();
  // Byte 24 of the plain file header. The loader must refuse with exactly this message and read no
  // section.
  f.SecurityFlags = 1;
  TkqDWGImage image;
  std::istringstream in(f.Build());
  try {
    image.LoadFromStream(in);
    ADD_FAILURE() << "loaded";
  } catch (const EdwgError& e) {
    EXPECT_STREQ(e.what(), "Encrypted by password");
  }
}

TEST(DWG2004Test, ADrawingSavesTheFileItWasReadFromNotTheRebuiltImage) {
  // None of the sections the reader reads: an empty drawing.
  Test2004File f;
  f.Sections = {{"AcDb:SummaryInfo", Pattern(50, 's')}};
  const std::string bytes = f.Build();
  TkqDWGImage image;
  std::istringstream in(bytes);
  image.LoadFromStream(in);
  // The version is still taken from the file, though no section the reader uses is present.
  EXPECT_EQ(image.DwgConverter().Structure.Version, "AC1018");
  std::ostringstream saved;
  image.SaveToStream(saved);
  // Both saving paths must write the bytes that were loaded, not the release-2000 image
  // BuildRelease2000Image builds from them.
  EXPECT_EQ(saved.str(), bytes);
  EXPECT_EQ(image.SaveToClipboardFormat(), bytes);
}

// The corpus -------------------------------------------------------------------------------

// The model class LibreDWG's dump names by the entity's AutoCAD class.
constexpr std::pair<std::string_view, std::string_view> kDumpClasses[] = {
    {"AcDb3dPolyline", "TkqDXFPolyline"}, {"AcDbArc", "TkqDXFArc"},
    {"AcDbCircle", "TkqDXFCircle"},       {"AcDbLine", "TkqDXFLine"},
    {"AcDbMText", "TkqDXFMText"},         {"AcDbPoint", "TkqDXFPoint"},
    {"AcDbPolyline", "TkqDXFLWPolyline"}, {"AcDbRay", "TkqDXFRay"},
    {"AcDbXline", "TkqDXFXLine"},
};

// "Handle (RO) = "1CA"" and the like: the quoted value of a property of the dump.
std::vector<std::string> DumpValues(const std::string& dump, std::string_view property) {
  std::vector<std::string> values;
  const std::string key = std::string(property) + " (RO) = \"";
  // Searches again from one past each hit, so every occurrence is collected in dump order. A value
  // with no closing quote runs to the end of the dump.
  for (size_t at = dump.find(key); at != std::string::npos; at = dump.find(key, at + 1)) {
    const size_t start = at + key.size();
    values.push_back(dump.substr(start, dump.find('"', start) - start));
  }
  return values;
}

TEST(DWG2004Test, CorpusFilesHoldTheEntitiesOfTheirDumps) {
  const auto files = test::CorpusFiles("dwg/R2004_AC1018", ".txt");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  int checked = 0;
  for (const auto& dumpFile : files) {
    SCOPED_TRACE(dumpFile.filename().string());
    const std::string dump = test::ReadFile(dumpFile);
    const auto handles = DumpValues(dump, "Handle");
    const auto classes = DumpValues(dump, "ObjectName");
    // The two lists are read separately and paired by position, so each object must give one of
    // each.
    ASSERT_EQ(handles.size(), classes.size());
    TkqDWGImage image;
    image.LoadFromFile(std::filesystem::path(dumpFile).replace_extension(".dwg").string());
    // Maps handle to class name for every entity of the model; a repeated handle keeps the last
    // class.
    std::map<int32_t, std::string> model;
    for (const auto& e : image.Converter().EntitiesSection()->Children)
      model[e->GetHandle()] = e->ClassName();
    for (size_t i = 0; i < handles.size(); ++i) {
      SCOPED_TRACE(handles[i] + " " + classes[i]);
      // The dump writes handles in hexadecimal, as "1CA".
      const int32_t handle = static_cast<int32_t>(std::stoul(handles[i], nullptr, 16));
      std::string_view expected;
      for (const auto& [dumpClass, modelClass] : kDumpClasses)
        if (dumpClass == classes[i]) expected = modelClass;
      // An ObjectName missing from kDumpClasses stops this file instead of passing unchecked.
      ASSERT_FALSE(expected.empty()) << "a class this test does not know";
      ASSERT_EQ(model.count(handle), 1u);
      EXPECT_EQ(model[handle], expected);
      ++checked;
    }
  }
  // Total over all AC1018 dumps; fewer means some dumps were not reached.
  EXPECT_EQ(checked, 11);
}

}  // namespace
}  // namespace draftwell
