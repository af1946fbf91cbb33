/*
 * Holds a picture as tightly packed 8-bit RGB bytes and moves it to and from PNG files: readPng
 * fills an RgbImage from a file, savePng writes one out.
 */
#pragma once

// A screenshot as plain RGB rows, and its PNG file form (libpng's simplified API).

#include <png.h>

#include <string>
#include <vector>

struct RgbImage
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgb; // 3 bytes per pixel, rows top to bottom

    // The offset is 3 × (y × width + x), so in a 4-pixel-wide image pixel (2, 1) starts at byte
    // 18; callers keep x and y inside the image.
    const unsigned char* at (int x, int y) const { return rgb.data() + 3 * ((size_t) y * (size_t) width + (size_t) x); }
};

inline bool readPng (const std::string& path, RgbImage& out)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;

    if (! png_image_begin_read_from_file (&image, path.c_str()))
        return false;

    // The format is set after the header is read and before PNG_IMAGE_SIZE, which sizes the buffer
    // from it, so libpng converts whatever the file holds to three bytes per pixel.
    image.format = PNG_FORMAT_RGB;
    out.width = (int) image.width;
    out.height = (int) image.height;
    out.rgb.assign (PNG_IMAGE_SIZE (image), 0);

    // A row stride of 0 asks libpng for packed rows, the same layout that at() assumes.
    if (! png_image_finish_read (&image, nullptr, out.rgb.data(), 0, nullptr))
    {
        png_image_free (&image);
        return false;
    }

    return true;
}

inline bool savePng (const std::string& path, const RgbImage& in)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32) in.width;
    image.height = (png_uint_32) in.height;
    image.format = PNG_FORMAT_RGB;
    // A stride of 0 again means packed rows; libpng returns nonzero on success.
    return png_image_write_to_file (&image, path.c_str(), 0, in.rgb.data(), 0, nullptr) != 0;
}
