// SPDX-License-Identifier: GPL-2.0-or-later
// The core's options: the keys and allowed values a core declares (SET_VARIABLES)
// and the value each is answered with (GET_VARIABLE): the sysop's, from the
// [core options] section of the settings file, when the core allows it, otherwise
// the core's default, its first value. The values are settled once, when the core
// declares them. What cannot be used gets one line in the run log; options never
// fail a game.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "core/core_internal.h"
#include "platform/platform.h"
#include "shell/log.h"

namespace {

constexpr const char* SECTION = "core options";

// One declared option. A single allocation holds, NUL-ended one after the other,
// the key, the allowed values ("a|b|c") and the answer.
struct CoreOption {
    char* key;
    const char* values;
    const char* answer;
};

char options_path[260];
CoreOption* options = nullptr;
size_t option_count = 0;

bool same_key(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// Whether value is one of the '|'-separated values, whole.
bool allowed(const char* values, const char* value) {
    const size_t n = std::strlen(value);
    for (const char* v = values;; ++v) {
        const char* end = std::strchr(v, '|');
        const size_t length = end ? static_cast<size_t>(end - v) : std::strlen(v);
        if (length == n && std::strncmp(v, value, n) == 0) return true;
        if (!end) return false;
        v = end;
    }
}

// The sysop's value for key when the core allows it, else the first allowed
// value; copied into out, which has room for the whole values text.
void settle(const char* key, const char* values, char* out) {
    char wanted[256] = "";
    if (options_path[0]) plat_profile_string(SECTION, key, "", wanted, sizeof wanted, options_path);
    if (wanted[0] && allowed(values, wanted)) {
        std::strcpy(out, wanted);
        return;
    }
    const size_t first = std::strcspn(values, "|");
    std::memcpy(out, values, first);
    out[first] = '\0';
    if (wanted[0]) log_printf("core option %s: \"%s\" is not one of %s; using %s", key, wanted, values, out);
}

// Stores one option from its SET_VARIABLES record. 0 when out of memory.
int declare(const retro_variable& var) {
    const char* split = var.value ? std::strstr(var.value, "; ") : nullptr;
    if (!split || !split[2]) return 1;  // no values: nothing a sysop could choose
    const char* values = split + 2;
    const size_t key_size = std::strlen(var.key) + 1;
    const size_t values_size = std::strlen(values) + 1;
    auto* block = static_cast<char*>(plat_malloc(key_size + 2 * values_size));
    if (!block) return 0;
    std::memcpy(block, var.key, key_size);
    std::memcpy(block + key_size, values, values_size);
    char* answer = block + key_size + values_size;
    settle(var.key, values, answer);
    options[option_count++] = CoreOption{block, block + key_size, answer};
    return 1;
}

const CoreOption* find(const char* key) {
    for (size_t i = 0; i < option_count; ++i)
        if (std::strcmp(options[i].key, key) == 0) return &options[i];
    return nullptr;
}

}  // namespace

void core_options_file(const char* path) {
    std::snprintf(options_path, sizeof options_path, "%s", path ? path : "");
}

const char* core_option_value(const char* key) {
    const CoreOption* option = key ? find(key) : nullptr;
    return option ? option->answer : nullptr;
}

void core_options_clear() {
    for (size_t i = 0; i < option_count; ++i) plat_free(options[i].key);
    plat_free(options);
    options = nullptr;
    option_count = 0;
}

bool core_options_declare(const retro_variable* vars) {
    core_options_clear();
    size_t count = 0;
    while (vars[count].key) ++count;
    if (count == 0) return true;
    options = static_cast<CoreOption*>(plat_calloc(count, sizeof(CoreOption)));
    if (!options) return false;
    for (size_t i = 0; i < count; ++i)
        if (!declare(vars[i])) {
            core_options_clear();
            return false;
        }
    return true;
}

bool core_options_answer(retro_variable* var) {
    const CoreOption* option = var->key ? find(var->key) : nullptr;
    var->value = option ? option->answer : nullptr;
    return option != nullptr;
}

void core_options_report_unknown() {
    if (!options_path[0]) return;
    char keys[8192];
    plat_profile_keys(SECTION, keys, sizeof keys, options_path);
    for (const char* key = keys; *key; key += std::strlen(key) + 1) {
        bool known = false;
        // The settings file ignores case in keys, as the profile reader does.
        for (size_t i = 0; i < option_count && !known; ++i) known = same_key(options[i].key, key);
        if (!known) log_printf("core option %s: this core has no such option", key);
    }
}
