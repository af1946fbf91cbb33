// Lays out every editor picture on one PNG for review:
//
//   make_contact_sheet OUT.png PICTURE_DIR
//
// Rows: the editor as the controls draw it over each background (power on with the needle at 0 VU, power off
// with everything at rest), the first again at the editor's normal size, the About picture, the Damper knob at its ten positions, needle frames over the
// lit and unlit windows, both power frames, the button strips' frames, and the icons' images.

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Builds one review PNG: it loads the rendered pictures from the directory given on the command
// line and paints them in labelled rows down a large dark sheet, then copies the used height into
// a trimmed surface and writes it out. main advances a running y by each row's label height,
// content height and gap. frame and crop clip to one cell of a film strip or one region of a
// background, so that strip frames can be laid over the matching part of the panel. iconImages
// parses an .ico directory itself and hands each embedded PNG to cairo through the Reader
// callback. main sets dir once, before any load or iconImages call, and every path is built from
// it.
std::string dir;

cairo_surface_t* load (const std::string& name)
{
    // Any failure here, such as a missing file or one that is not a PNG, ends the program with
    // status 1, so the drawing code never receives an error surface.
    cairo_surface_t* s = cairo_image_surface_create_from_png ((dir + "/" + name).c_str ());
    if (cairo_surface_status (s) != CAIRO_STATUS_SUCCESS)
    {
        std::fprintf (stderr, "make_contact_sheet: cannot read %s\n", name.c_str ());
        std::exit (1);
    }
    return s;
}

int width (cairo_surface_t* s) { return cairo_image_surface_get_width (s); }
int height (cairo_surface_t* s) { return cairo_image_surface_get_height (s); }

// Draws frame k of a strip with n frames at (x, y), full size.
void frame (cairo_t* cr, cairo_surface_t* strip, int n, int k, double x, double y)
{
    // Frames are equal-height slices stacked from the top of the strip. Example: the knob strip's
    // 101 frames are 230 pixels each, so frame 44 is drawn with the source shifted up by 44 × 230
    // = 10120 pixels.
    const int fh = height (strip) / n;
    cairo_save (cr);
    cairo_rectangle (cr, x, y, width (strip), fh);
    cairo_clip (cr);
    // Shifting the source up by k frame heights puts the top row of frame k at y. The clip
    // rectangle keeps the neighbouring frames out.
    cairo_set_source_surface (cr, strip, x, y - double (k) * fh);
    cairo_paint (cr);
    cairo_restore (cr);
}

// Draws part (sx, sy, w, h) of a picture at (x, y).
void crop (cairo_t* cr, cairo_surface_t* picture, int sx, int sy, int w, int h, double x, double y)
{
    cairo_save (cr);
    cairo_rectangle (cr, x, y, w, h);
    cairo_clip (cr);
    // The offset maps picture pixel (sx, sy) onto (x, y), and the w × h clip keeps everything else
    // of the picture off the sheet.
    cairo_set_source_surface (cr, picture, x - sx, y - sy);
    cairo_paint (cr);
    cairo_restore (cr);
}

void label (cairo_t* cr, const std::string& text, double x, double y)
{
    // No save or restore happens here, so the font and the grey source stay set on cr afterwards.
    // Every later paint sets its own source first.
    cairo_select_font_face (cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size (cr, 22.0);
    cairo_set_source_rgb (cr, 0.75, 0.75, 0.75);
    cairo_move_to (cr, x, y);
    cairo_show_text (cr, text.c_str ());
}

std::vector<unsigned char> readFile (const std::string& path)
{
    std::vector<unsigned char> bytes;
    // A missing or unreadable file gives an empty vector rather than an error, and iconImages then
    // returns no images.
    if (FILE* f = std::fopen (path.c_str (), "rb"))
    {
        unsigned char buffer[65536];
        size_t n;
        while ((n = std::fread (buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert (bytes.end (), buffer, buffer + n);
        std::fclose (f);
    }
    return bytes;
}

// A read cursor over one embedded PNG for cairo's stream reader. pos counts the bytes already
// handed out and never passes size.
struct Reader
{
    const unsigned char* data;
    size_t size, pos;
};

cairo_status_t readFromMemory (void* closure, unsigned char* out, unsigned int length)
{
    auto* r = static_cast<Reader*> (closure);
    // A request that would run past the entry fails the whole read instead of returning a short
    // block, so a truncated entry turns into an error surface.
    if (r->pos + length > r->size)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy (out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// The PNG images of an .ico file, in directory order.
std::vector<cairo_surface_t*> iconImages (const std::string& name)
{
    const auto bytes = readFile (dir + "/" + name);
    std::vector<cairo_surface_t*> images;
    // The 6-byte header holds the image count, little-endian, in bytes 4 and 5. Shorter input
    // yields no images.
    if (bytes.size () < 6)
        return images;
    const int count = bytes[4] | (bytes[5] << 8);
    // Each directory entry is 16 bytes and follows the header. The loop stops at count or when the
    // next entry would not fit, whichever comes first. Example: 8 entries need 6 + 16 × 8 = 134
    // bytes.
    for (int i = 0; i < count && 6 + 16 * size_t (i + 1) <= bytes.size (); ++i)
    {
        const unsigned char* e = bytes.data () + 6 + 16 * i;
        // Bytes 8–11 of an entry hold the image's byte size and bytes 12–15 its offset from the
        // start of the file, both little-endian.
        const uint32_t size = uint32_t (e[8]) | uint32_t (e[9]) << 8 | uint32_t (e[10]) << 16 | uint32_t (e[11]) << 24;
        const uint32_t offset = uint32_t (e[12]) | uint32_t (e[13]) << 8 | uint32_t (e[14]) << 16 | uint32_t (e[15]) << 24;
        // An entry that points past the end of the file stops the scan. Images already decoded are
        // kept.
        if (size_t (offset) + size > bytes.size ())
            break;
        Reader r { bytes.data () + offset, size, 0 };
        cairo_surface_t* s = cairo_image_surface_create_from_png_stream (readFromMemory, &r);
        // Entries that fail to decode as PNG are destroyed and skipped, so the caller receives
        // only good surfaces and owns each one.
        if (cairo_surface_status (s) == CAIRO_STATUS_SUCCESS)
            images.push_back (s);
        else
            cairo_surface_destroy (s);
    }
    return images;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: make_contact_sheet OUT.png PICTURE_DIR\n");
        return 2;
    }
    dir = argv[2];

    // All eight pictures are loaded up front, so a missing one fails before any drawing. The array
    // also drives the release loop at the end.
    cairo_surface_t* const pictures[] = { load ("Background.png"), load ("BackgroundOff.png"), load ("About.png"),
                                          load ("KnobBig.png"),    load ("Power.png"),         load ("VUNeedle.png"),
                                          load ("banner.png"),     load ("settings.png") };
    cairo_surface_t *on = pictures[0], *off = pictures[1], *about = pictures[2], *knob = pictures[3],
                    *power = pictures[4], *needle = pictures[5], *banner = pictures[6], *settings = pictures[7];

    const int margin = 40, gap = 20, labelHeight = 40;
    // The width fits a 2560-pixel row (1280 logical pixels at twice size) plus both margins. 3600
    // is only a ceiling; the real height is taken from y when the sheet is trimmed.
    const int sheetW = 2 * margin + 2560 + 40;
    const int sheetH = 3600;
    cairo_surface_t* sheet = cairo_image_surface_create (CAIRO_FORMAT_RGB24, sheetW, sheetH);
    cairo_t* cr = cairo_create (sheet);
    cairo_set_source_rgb (cr, 0.08, 0.08, 0.09);
    cairo_paint (cr);

    // Knob positions and sizes in artwork pixels (twice the editor's logical pixels).
    const int knobX[4] = { 322, 652, 1682, 2012 }, knobY = 172;
    // These are the renderer's logical positions doubled: 504 → 1008, 96 → 192, 756 → 1512, 33 →
    // 66.
    const int meterX = 1008, meterY = 192, powerX = 1512, powerY = 66;

    double y = margin;
    // One editor row: its caption, its background, the strip frame for each of the four knobs, and
    // the needle and power frames.
    struct State
    {
        const char* title;
        cairo_surface_t* background;
        int knobFrames[4];
        int needleFrame, powerFrame;
    };
    // Frames index the 101-frame strips, where frame k sits at k / 100 of the sweep. Needle frame
    // 71 is 0 VU because the renderer places 0 VU at about 0.708 of the sweep. Power frame 1 is
    // the lit switch.
    const State states[2] = { { "Editor, power on: BassCut 10, Damper 44 (\"5\"), Delay 33 (1 ms), Mix 100; needle 71 (0 VU)",
                                on, { 10, 44, 33, 100 }, 71, 1 },
                              { "Editor, power off: all knobs at frame 0, needle at rest", off, { 0, 0, 0, 0 }, 0, 0 } };
    for (const State& s : states)
    {
        label (cr, s.title, margin, y + 26);
        y += labelHeight;
        // The background is painted first at full artwork size. Each strip frame then goes to its
        // panel position, offset by the margin and the row's y.
        cairo_set_source_surface (cr, s.background, margin, y);
        cairo_paint (cr);
        for (int i = 0; i < 4; ++i)
            frame (cr, knob, 101, s.knobFrames[i], margin + knobX[i], y + knobY);
        frame (cr, needle, 101, s.needleFrame, margin + meterX, y + meterY);
        frame (cr, power, 2, s.powerFrame, margin + powerX, y + powerY);
        // The row height comes from the background picture itself, so a taller picture pushes the
        // following rows down.
        y += height (s.background) + gap;
    }

    // The first state again at the size the editor shows it at the normal interface size: half the pixels.
    {
        label (cr, "Editor, power on, at its normal size (artwork drawn at half its pixel size)", margin, y + 26);
        y += labelHeight;
        // The editor is composited at full resolution on its own surface first. The half-size
        // scaling then filters the finished image once, rather than each piece separately.
        cairo_surface_t* full = cairo_image_surface_create (CAIRO_FORMAT_ARGB32, width (on), height (on));
        cairo_t* fc = cairo_create (full);
        cairo_set_source_surface (fc, on, 0, 0);
        cairo_paint (fc);
        for (int i = 0; i < 4; ++i)
            frame (fc, knob, 101, states[0].knobFrames[i], knobX[i], knobY);
        frame (fc, needle, 101, states[0].needleFrame, meterX, meterY);
        frame (fc, power, 2, states[0].powerFrame, powerX, powerY);
        cairo_destroy (fc);
        cairo_save (cr);
        cairo_translate (cr, margin, y);
        cairo_scale (cr, 0.5, 0.5);
        cairo_set_source_surface (cr, full, 0, 0);
        // The filter belongs to the source pattern just set, so it has to be set after
        // cairo_set_source_surface.
        cairo_pattern_set_filter (cairo_get_source (cr), CAIRO_FILTER_GOOD);
        cairo_paint (cr);
        cairo_restore (cr);
        cairo_surface_destroy (full);
        // The row was drawn at half scale, so y advances by half the background's height: 470 / 2
        // = 235 for the editor.
        y += height (on) / 2 + gap;
    }

    label (cr, "About", margin, y + 26);
    y += labelHeight;
    cairo_set_source_surface (cr, about, margin, y);
    cairo_paint (cr);
    y += height (about) + gap;

    label (cr, "Damper knob at its ten positions: frames 0, 11, 22, 33, 44, 55, 66, 77, 88, 100", margin, y + 26);
    y += labelHeight;
    for (int i = 0; i < 10; ++i)
    {
        // Cells 250 pixels apart hold 230-pixel knob frames, leaving a 20-pixel gap. Ten cells
        // span 2500 pixels.
        const double x = margin + i * 250;
        // The panel area under the Damper knob (knobX[1]) is copied first, so each frame sits on
        // its real seat with its scale around it.
        crop (cr, on, knobX[1], knobY, 230, 230, x, y);
        // The positions use frames 0, 11, …, 88 and then 100, the same frames drawPanel marks with
        // dots. 11 × 9 would give 99 and miss the end of the sweep.
        frame (cr, knob, 101, i == 9 ? 100 : 11 * i, x, y);
    }
    y += 230 + gap;

    label (cr, "Needle frames 0, 50, 71 and 100 over the lit window; 0 and 100 over the unlit one", margin, y + 26);
    y += labelHeight;
    const int needleFrames[6] = { 0, 50, 71, 100, 0, 100 };
    for (int i = 0; i < 6; ++i)
    {
        // Four cells per row at a 570-pixel pitch. Indexes 4 and 5 wrap to a second row 190 pixels
        // lower, because i / 4 becomes 1.
        const double x = margin + (i % 4) * 570;
        const double ny = y + (i / 4) * 190;
        // Each crop is the 550 × 172 meter window. The first four cells use the lit background and
        // the last two the unlit one.
        crop (cr, i < 4 ? on : off, meterX, meterY, 550, 172, x, ny);
        frame (cr, needle, 101, needleFrames[i], x, ny);
    }
    // Beside the unlit needles: the power switch, both frames, on its seat.
    for (int k = 0; k < 2; ++k)
    {
        // The switches go in column 2 of the second row, to the right of the two unlit needles,
        // 120 pixels apart.
        const double x = margin + 2 * 570 + k * 120, py = y + 190;
        // The 100-pixel crop starts 25 left of and 10 above the 50-pixel switch, so the switch
        // lands inside it. The off frame sits on the unlit panel and the on frame on the lit one.
        crop (cr, k == 0 ? off : on, powerX - 25, powerY - 10, 100, 100, x, py);
        frame (cr, power, 2, k, x + 25, py + 10);
    }
    y += 2 * 190 + gap;

    label (cr, "Banner and settings buttons, frame 0 at rest and frame 1 pressed, on a dark bar", margin, y + 26);
    y += labelHeight;
    // The bar is 74 pixels high so that the 54-pixel button frames have 10 pixels of padding above
    // and below.
    cairo_rectangle (cr, margin, y, 1000, 74);
    cairo_set_source_rgb (cr, 0.10, 0.10, 0.11);
    cairo_fill (cr);
    for (int k = 0; k < 2; ++k)
    {
        // Banner frames are 342 pixels wide and placed 380 apart. Settings frames are 46 wide and
        // placed 80 apart, starting 780 in.
        frame (cr, banner, 2, k, margin + 10 + k * 380, y + 10);
        frame (cr, settings, 2, k, margin + 780 + k * 80, y + 10);
    }
    y += 74 + gap;

    label (cr, "Icons: OrvIcon.ico and OrvFolderIcon.ico, all eight images", margin, y + 26);
    y += labelHeight;
    double x = margin;
    for (const char* name : { "OrvIcon.ico", "OrvFolderIcon.ico" })
    {
        for (cairo_surface_t* image : iconImages (name))
        {
            // Every icon image is bottom-aligned on a 256-pixel line: its top goes at y + 256 −
            // height.
            cairo_set_source_surface (cr, image, x, y + 256 - height (image));
            cairo_paint (cr);
            // Each surface is destroyed as soon as it has been painted, because iconImages gives
            // ownership to the caller.
            x += width (image) + 16;
            cairo_surface_destroy (image);
        }
        // An extra 60 pixels separates the two icon files.
        x += 60;
    }
    y += 256 + margin;

    cairo_destroy (cr);
    // Trim the sheet to what was drawn.
    cairo_surface_t* out = cairo_image_surface_create (CAIRO_FORMAT_RGB24, sheetW, int (y));
    cr = cairo_create (out);
    cairo_set_source_surface (cr, sheet, 0, 0);
    cairo_paint (cr);
    cairo_destroy (cr);
    // A write failure turns into exit status 1, but the release code below still runs.
    const bool ok = cairo_surface_write_to_png (out, argv[1]) == CAIRO_STATUS_SUCCESS;
    if (! ok)
        std::fprintf (stderr, "make_contact_sheet: cannot write %s\n", argv[1]);

    // Everything released, cairo's caches too, so that a leak checker sees only real leaks. The labels loaded
    // fontconfig's configuration, which only its FcFini releases.
    cairo_surface_destroy (out);
    cairo_surface_destroy (sheet);
    for (cairo_surface_t* picture : pictures)
        cairo_surface_destroy (picture);
    // This must come after every cairo object has been destroyed, which is why it follows the
    // surface releases.
    cairo_debug_reset_static_data ();
    FcFini ();
    return ok ? 0 : 1;
}
