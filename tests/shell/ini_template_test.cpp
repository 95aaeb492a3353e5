// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file the packages give sysops (docs/tolvane.ini) against the
// settings reader: it sets every key the door reads and no other, each at its
// default, as the repository holds it (LF) and as the packages ship it (CRLF). A
// setting added to the reader and not to the file, or a default changed in one
// place only, fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "shell/config.h"
#include "support/test_support.h"

namespace {

using Key = std::pair<std::string, std::string>;  // section and key, lower case

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

std::string read_template() {
    std::ifstream in(TOLVANE_INI_TEMPLATE, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The keys the file sets: the key=value lines outside comments, with their section.
std::set<Key> keys_set(const std::string& text) {
    std::set<Key> keys;
    std::string section, line;
    std::istringstream lines(text);
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            section = lower(trimmed(line.substr(1, line.find(']') - 1)));
        } else if (line.find('=') != std::string::npos) {
            keys.insert({section, lower(trimmed(line.substr(0, line.find('='))))});
        }
    }
    return keys;
}

void note_key(const char* section, const char* key, void* ctx) {
    static_cast<std::set<Key>*>(ctx)->insert({lower(section), lower(key)});
}

// The keys the settings reader looks up in the file at path.
std::set<Key> keys_read(const std::string& path) {
    std::set<Key> keys;
    plat_profile_set_hook(note_key, &keys);
    config_read(path.c_str());
    plat_profile_set_hook(nullptr, nullptr);
    return keys;
}

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

struct LineEndCase {
    const char* name;
    bool crlf;
};

constexpr LineEndCase kLineEnds[] = {{"AsTheRepositoryHoldsIt", false}, {"AsThePackagesShipIt", true}};

class IniTemplate : public ::testing::TestWithParam<LineEndCase> {
protected:
    void SetUp() override {
        const std::string text = read_template();
        ASSERT_FALSE(text.empty()) << "cannot read " << TOLVANE_INI_TEMPLATE;
        ASSERT_EQ(text.find('\r'), std::string::npos) << "the repository keeps the file with LF";
        dir.write("tolvane.ini", GetParam().crlf ? with_crlf(text) : text);
        keys = keys_set(text);
    }
    TempDir dir;
    std::set<Key> keys;
};

TEST_P(IniTemplate, SetsEveryKeyTheDoorReadsAndNoOther) {
    const std::set<Key> read = keys_read(dir.file("tolvane.ini"));
    EXPECT_FALSE(read.empty());
    for (const Key& k : read) EXPECT_TRUE(keys.count(k)) << "[" << k.first << "] " << k.second << " is missing";
    for (const Key& k : keys) EXPECT_TRUE(read.count(k)) << "[" << k.first << "] " << k.second << " is not read";
}

TEST_P(IniTemplate, GivesEveryDefault) {
    // The door's own defaults are what it runs with when there is no file at all.
    const Config defaults = config_read(dir.file("missing.ini").c_str());
    EXPECT_TRUE(config_read(dir.file("tolvane.ini").c_str()) == defaults);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, IniTemplate, ::testing::ValuesIn(kLineEnds),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
