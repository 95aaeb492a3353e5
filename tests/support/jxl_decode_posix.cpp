// SPDX-License-Identifier: GPL-2.0-or-later
// djxl as the independent JPEG XL decoder; its PPM is read here.
#include "support/jxl_decode.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/test_support.h"

bool jxl_decode_independent(const std::string& codestream, DecodedPicture* out) {
    TempDir dir;
    {
        std::ofstream f(dir.file("in.jxl"), std::ios::binary);
        f.write(codestream.data(), std::streamsize(codestream.size()));
    }
    const std::string cmd = "djxl '" + dir.file("in.jxl") + "' '" + dir.file("out.ppm") +
                            "' --num_threads=1 --quiet >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    std::ifstream f(dir.file("out.ppm"), std::ios::binary);
    std::string magic;
    int max = 0;
    f >> magic >> out->width >> out->height >> max;
    if (!f || magic != "P6" || max != 255 || out->width <= 0 || out->height <= 0) return false;
    f.get();  // the one white-space byte before the pixels
    out->rgb.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return out->rgb.size() == size_t(out->width) * size_t(out->height) * 3;
}
