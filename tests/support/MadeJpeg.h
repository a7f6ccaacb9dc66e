// JPEG files made by libjpeg for the picture readers' tests: a flat grey
// picture of any size, written with the scan script given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace test_support {

// A flat grey JPEG of width x height made by libjpeg with the scan script
// given (none: baseline), every component sampled in full unless `subsampled`.
inline std::vector<uint8_t> jpeg(int width, int height, const std::vector<jpeg_scan_info>& scans, bool subsampled = false)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    if (!subsampled)
        for (int c = 0; c < 3; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    if (!scans.empty()) {
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(width) * 3);
    for (int x = 0; x < width; ++x) {
        row[size_t(x) * 3] = JSAMPLE(x * 255 / width);
        row[size_t(x) * 3 + 1] = 128;
        row[size_t(x) * 3 + 2] = JSAMPLE(255 - x * 255 / width);
    }
    JSAMPROW rows[1] = {row.data()};
    while (info.next_scanline < info.image_height)
        jpeg_write_scanlines(&info, rows, 1);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    free(buffer);
    return out;
}

// A valid progressive script of one scan per coefficient per component, each
// coefficient sent in three passes of successive approximation: 570 scans.
inline std::vector<jpeg_scan_info> everyCoefficientAlone()
{
    std::vector<jpeg_scan_info> scans;
    for (int pass = 0; pass < 3; ++pass) {
        const int al = 2 - pass, ah = pass == 0 ? 0 : al + 1;
        scans.push_back({3, {0, 1, 2, 0}, 0, 0, ah, al});
        for (int c = 0; c < 3; ++c)
            for (int k = 1; k < 64; ++k)
                scans.push_back({1, {c, 0, 0, 0}, k, k, ah, al});
    }
    return scans;
}

// The usual progressive script: a DC scan, then the spectrum in two bands.
inline std::vector<jpeg_scan_info> shortProgression()
{
    std::vector<jpeg_scan_info> scans = {{3, {0, 1, 2, 0}, 0, 0, 0, 0}};
    for (int c = 0; c < 3; ++c) {
        scans.push_back({1, {c, 0, 0, 0}, 1, 5, 0, 0});
        scans.push_back({1, {c, 0, 0, 0}, 6, 63, 0, 0});
    }
    return scans;
}

} // namespace test_support
