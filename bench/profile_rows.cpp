// The profile reader beside SimpleIni used directly (LoadFile + GetValue) and inih,
// on a profile of 200 keys and one of 10 MB.
#ifndef SI_NO_CONVERSION
#define SI_NO_CONVERSION  // else SimpleIni's converter includes a header named ConvertUTF.h
#endif
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <ini.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench.h"
#include "public_common.h"
#include "temp_folder.h"

namespace pca_bench {
namespace {

// A profile of `sections` sections of `keys` keys each.
std::string profile_text(int sections, int keys) {
    // Key names repeat in each section, so a lookup has to match the section too. The value names
    // both numbers, as in "value 3 of section 1, track 3, train K1024", which exposes a hit in the
    // wrong section.
    std::ostringstream out;
    out << "; written by the benchmark suite\n";
    for (int s = 0; s < sections; ++s) {
        out << "[section_" << s << "]\n";
        for (int k = 0; k < keys; ++k) {
            out << "key_" << k << " = value " << k << " of section " << s
                << ", track 3, train K1024\n";
        }
    }
    return out.str();
}

// The folder of the profiles written for this run, removed at its end.
const TempFolder& folder() {
    // Created on the first write and destroyed after main returns, so the files are there for the
    // checks and the timing.
    static const TempFolder profiles;
    return profiles;
}

struct Lookup {
    std::string file;
    std::string section;
    std::string key;
};

// The default is an empty string, and the result is the buffer up to its first NUL.
std::string library_lookup(const Lookup& lookup) {
    char buffer[1024];
    GetPrivateProfileString(lookup.section.c_str(), lookup.key.c_str(), "", buffer, sizeof buffer,
                            lookup.file.c_str());
    return buffer;
}

std::string simpleini_lookup(const Lookup& lookup) {
    CSimpleIniA ini(false, false, false);
    if (ini.LoadFile(lookup.file.c_str()) != SI_OK) return "(not loaded)";
    // GetValue returns a pointer into ini's own data; the returned string copies it before ini is
    // destroyed.
    return ini.GetValue(lookup.section.c_str(), lookup.key.c_str(), "");
}

struct InihSearch {
    const Lookup* lookup;
    std::string value;
};

// Called by ini_parse for each entry. The comparison ignores case because the key looked up is
// written KEY_ while the file has key_.
int inih_handler(void* user, const char* section, const char* name, const char* value) {
    auto* search = static_cast<InihSearch*>(user);
    if (strcasecmp(section, search->lookup->section.c_str()) == 0 &&
        strcasecmp(name, search->lookup->key.c_str()) == 0) {
        search->value = value;  // the last line of a repeated key wins, as in SimpleIni
    }
    // Nonzero tells inih to carry on, so the file is parsed to its end even after a match, as the
    // full load in SimpleIni does.
    return 1;
}

std::string inih_lookup(const Lookup& lookup) {
    InihSearch search{&lookup, ""};
    // A negative result means the file could not be read; a positive one is the line number of a
    // parse error and still yields the value found.
    if (ini_parse(lookup.file.c_str(), inih_handler, &search) < 0) return "(not loaded)";
    return search.value;
}

// Looks up the middle key of the middle section. For 10 sections of 20 keys that is KEY_10 in
// section_5.
void add_profile_row(const std::string& name, int sections, int keys) {
    const auto lookup = std::make_shared<Lookup>(
        Lookup{folder().write(name + ".ini", profile_text(sections, keys)),
               "section_" + std::to_string(sections / 2), "KEY_" + std::to_string(keys / 2)});
    // Opened at its end, so that tellg below gives the file size.
    std::ifstream file(lookup->file, std::ios::binary | std::ios::ate);
    Row row;
    row.name = "GetPrivateProfileString/" + name;
    row.bytes_per_op = static_cast<std::size_t>(file.tellg());
    // The lambdas share ownership of the lookup, since they run long after this function has
    // returned.
    row.candidates = {
        candidate("library", [lookup] { return library_lookup(*lookup); }),
        candidate("simpleini", [lookup] { return simpleini_lookup(*lookup); }),
        candidate("inih", [lookup] { return inih_lookup(*lookup); }),
    };
    row.check = [lookup] {
        const std::string expected = simpleini_lookup(*lookup);
        // Without this test three empty results would count as agreement and the row would time a
        // failed search.
        if (expected.empty()) return std::string("the key looked up is missing");
        std::string difference =
            compare_bytes("library", library_lookup(*lookup), "simpleini", expected);
        if (difference.empty()) {
            difference = compare_bytes("inih", inih_lookup(*lookup), "simpleini", expected);
        }
        return difference;
    };
    // At 0.95 the library may take about 5 % longer than SimpleIni. The inih ratio is printed
    // without a target.
    row.targets = {{"simpleini", 0.95}};
    add_row(std::move(row));
}

}  // namespace

void add_profile_rows() {
    add_profile_row("200_keys", 10, 20);
    // About 10 MB: 220 sections of 1000 keys.
    add_profile_row("10MB", 220, 1000);
}

}  // namespace pca_bench
