// Renders the editor's pictures: backgrounds, About picture, film strips, buttons and icons.
//
//   render_artwork PICTURE OUT.png FONT_DIR LIBERATION_LICENCE
//   render_artwork split STACKED.png TOP.png BOTTOM.png
//
// PICTURE is one of: Backgrounds (Background above BackgroundOff, stacked so that one palette serves both),
// About, KnobBig, Power, VUNeedle, banner, settings, OrvIcon.ico, OrvFolderIcon.ico. FONT_DIR holds
// SourceSans3-{Regular,Semibold,Light}.otf. Everything is drawn in logical pixels on a 2x surface; the output
// is a full-colour PNG that the build quantises where a palette picture is wanted. Output is deterministic:
// no clock, no system fonts, a fixed random sequence.

#include <cairo.h>
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Draws each picture the editor needs with cairo and writes it as a PNG, or as an .ico assembled
// by hand, chosen by the first command-line argument. A second mode splits a palette PNG into two
// halves that share its colour map. Drawing functions receive a context from makeContext, already
// scaled, so they work in logical pixels. Film strips come from renderStrip, which translates and
// clips to one cell per frame before calling a per-frame lambda. The panel geometry here fixes
// where the knob, needle and power frames must land on the backgrounds, so the strips and
// drawPanel have to change together. main loads the fonts into the global fonts before it renders
// any picture.
constexpr double pi = 3.14159265358979323846;
constexpr double scale = 2.0; // artwork pixels per logical pixel

// Geometry of the editor, logical pixels.
constexpr double panelWidth = 1280.0, panelHeight = 235.0;
// These are the top-left x positions of the knob cells. A knob's centre is knobX + knobSize / 2;
// for the first knob that is 161 + 57.5 = 218.5.
constexpr double knobX[4] = { 161.0, 326.0, 841.0, 1006.0 };
constexpr double knobY = 86.0, knobSize = 115.0;
// The needle strip's frames are exactly meterW × meterH, so a frame placed at (meterX, meterY)
// covers the window exactly.
constexpr double meterX = 504.0, meterY = 96.0, meterW = 275.0, meterH = 86.0;
constexpr double powerX = 756.0, powerY = 33.0, powerSize = 25.0;
constexpr double titleCentreX = 569.0 + 70.0;

// Knob sweep: 270 degrees, clockwise from 7:30 to 4:30; angles measured clockwise from 12 o'clock.
constexpr double knobStartDeg = -135.0, knobSweepDeg = 270.0;
// Needle sweep about a pivot below the meter window (window coordinates).
constexpr double needlePivotX = meterW * 0.5, needlePivotY = 150.0;
// The needle sweeps 88 degrees, symmetric about vertical, from −44 to +44.
constexpr double needleStartDeg = -44.0, needleSweepDeg = 88.0;
// This is the radius of the scale arc around the needle pivot. Ticks, labels and the red band are
// all placed at offsets from it.
constexpr double vuScaleRadius = 118.0;

struct Colour
{
    // Alpha defaults to opaque, so three-value initialisers give solid colours.
    double r, g, b, a = 1.0;
};

Colour hex (uint32_t rgb, double alpha = 1.0)
{
    // Splits 0xRRGGBB into three channels scaled to 0..1.
    return { ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, alpha };
}

Colour mix (Colour a, Colour b, double t)
{
    // Interpolates all four channels in a straight line: t = 0 gives a, t = 1 gives b, and 0.35
    // gives a colour 35% of the way to b.
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t };
}

void setColour (cairo_t* cr, Colour c) { cairo_set_source_rgba (cr, c.r, c.g, c.b, c.a); }

void addStop (cairo_pattern_t* p, double offset, Colour c)
{
    cairo_pattern_add_color_stop_rgba (p, offset, c.r, c.g, c.b, c.a);
}

double radians (double deg) { return deg * pi / 180.0; }

// Point at clockwise angle (from 12 o'clock) and radius around a centre.
void polar (double cx, double cy, double deg, double r, double& x, double& y)
{
    // The angle runs clockwise from 12 o'clock and y points down, so x uses sin and y uses minus
    // cos. Example: 90° at radius 10 gives (cx + 10, cy).
    x = cx + r * std::sin (radians (deg));
    y = cy - r * std::cos (radians (deg));
}

// Fixed pseudo-random sequence for textures.
struct Random
{
    // The 13/17/5 shift triple is the xorshift32 generator. Fixed seeds make every run produce the
    // same grain.
    uint32_t state;
    explicit Random (uint32_t seed) : state (seed) {}
    double next () // 0..1
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The low 24 bits divided by 2^24 give a value in [0, 1) that never reaches 1.
        return (state & 0xffffff) / double (0x1000000);
    }
};

//==============================================================================
// Fonts

FT_Library ftLibrary = nullptr;

// The three weights, filled once by loadFonts before any text is drawn.
struct Fonts
{
    cairo_font_face_t* regular = nullptr;
    cairo_font_face_t* semibold = nullptr;
    cairo_font_face_t* light = nullptr;
} fonts;

cairo_font_face_t* loadFace (const std::string& path)
{
    FT_Face face = nullptr;
    // Failing to load any face ends the program, so text drawing never meets a missing face.
    if (FT_New_Face (ftLibrary, path.c_str (), 0, &face) != 0)
    {
        std::fprintf (stderr, "render_artwork: cannot load font %s\n", path.c_str ());
        std::exit (1);
    }
    // Glyphs are loaded without hinting, which matches the unhinted font options that useFont
    // sets.
    return cairo_ft_font_face_create_for_ft_face (face, FT_LOAD_NO_HINTING);
}

void loadFonts (const std::string& dir)
{
    // The library must be initialised before loadFace, because FT_New_Face takes this handle.
    FT_Init_FreeType (&ftLibrary);
    fonts.regular = loadFace (dir + "/SourceSans3-Regular.otf");
    fonts.semibold = loadFace (dir + "/SourceSans3-Semibold.otf");
    fonts.light = loadFace (dir + "/SourceSans3-Light.otf");
}

void useFont (cairo_t* cr, cairo_font_face_t* face, double size)
{
    cairo_set_font_face (cr, face);
    cairo_set_font_size (cr, size);
    // The options are reset on every call: grey antialiasing, with hinting of outlines and metrics
    // off, so advances are not rounded to whole pixels.
    cairo_font_options_t* options = cairo_font_options_create ();
    cairo_font_options_set_antialias (options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style (options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics (options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options (cr, options);
    cairo_font_options_destroy (options);
}

// Splits UTF-8 text into its characters, each a string of its own bytes.
std::vector<std::string> characters (const std::string& text)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size ();)
    {
        const unsigned char lead = static_cast<unsigned char> (text[i]);
        // The sequence length comes from the lead byte: below 0x80 one byte, below 0xe0 two, below
        // 0xf0 three, otherwise four. Example: "a" followed by one two-byte character yields two
        // entries.
        const size_t n = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        out.push_back (text.substr (i, n));
        i += n;
    }
    return out;
}

double textWidth (cairo_t* cr, const std::string& text, double tracking)
{
    double width = 0.0;
    const auto chars = characters (text);
    for (size_t i = 0; i < chars.size (); ++i)
    {
        cairo_text_extents_t e;
        cairo_text_extents (cr, chars[i].c_str (), &e);
        // Tracking is added between characters only, never after the last one. "VU" with tracking
        // 0.6 gains 0.6 once.
        width += e.x_advance + (i + 1 < chars.size () ? tracking : 0.0);
    }
    return width;
}

enum class Align { left, centre, right };

// Draws text on a baseline with extra letter spacing; returns the width.
double drawText (cairo_t* cr, const std::string& text, double x, double baseline, Align align, double tracking = 0.0)
{
    const double width = textWidth (cr, text, tracking);
    // Example: a text 40 wide, centred on x = 100, starts its pen at 80.
    double pen = align == Align::left ? x : align == Align::centre ? x - width * 0.5 : x - width;
    for (const std::string& c : characters (text))
    {
        cairo_text_extents_t e;
        cairo_text_extents (cr, c.c_str (), &e);
        cairo_move_to (cr, pen, baseline);
        cairo_show_text (cr, c.c_str ());
        pen += e.x_advance + tracking;
    }
    return width;
}

// Panel print: light ink with a faint dark shadow below, as silk-screen on a lit panel.
void printText (cairo_t* cr, const std::string& text, double x, double baseline, Align align, double tracking,
                Colour ink)
{
    // The shadow pass goes first, half a logical pixel lower, and the ink is drawn over it on the
    // true baseline.
    setColour (cr, hex (0x000000, 0.55));
    drawText (cr, text, x, baseline + 0.5, align, tracking);
    setColour (cr, ink);
    drawText (cr, text, x, baseline, align, tracking);
}

// Centres text (cap height taken from the font size) on a point.
void printCentred (cairo_t* cr, const std::string& text, double cx, double cy, double size, double tracking, Colour ink)
{
    // Lowering the baseline by 0.34 × size puts the middle of the capitals at cy. Example: at size
    // 9 the baseline sits 3.06 below the point.
    printText (cr, text, cx, cy + size * 0.34, Align::centre, tracking, ink);
}

//==============================================================================
// Surfaces and PNG output

cairo_surface_t* makeSurface (double logicalW, double logicalH)
{
    // Pixel size is the logical size times scale, rounded: 1280 × 235 → 2560 × 470, 115 → 230, 275
    // × 86 → 550 × 172.
    return cairo_image_surface_create (CAIRO_FORMAT_ARGB32, int (std::lround (logicalW * scale)),
                                       int (std::lround (logicalH * scale)));
}

cairo_t* makeContext (cairo_surface_t* s)
{
    cairo_t* cr = cairo_create (s);
    // Paths drawn on this context are in logical pixels. addGrain, in contrast, works on device
    // pixels directly.
    cairo_scale (cr, scale, scale);
    cairo_set_antialias (cr, CAIRO_ANTIALIAS_BEST);
    return cr;
}

void writePng (cairo_surface_t* s, const std::string& path)
{
    // Flushing makes pending drawing reach the pixel data before it is encoded.
    cairo_surface_flush (s);
    if (cairo_surface_write_to_png (s, path.c_str ()) != CAIRO_STATUS_SUCCESS)
    {
        std::fprintf (stderr, "render_artwork: cannot write %s\n", path.c_str ());
        std::exit (1);
    }
}

// Collects cairo's PNG output in memory. The closure must be a std::vector<unsigned char>, and the
// call always reports success.
cairo_status_t appendToVector (void* closure, const unsigned char* data, unsigned int length)
{
    auto* v = static_cast<std::vector<unsigned char>*> (closure);
    v->insert (v->end (), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

//==============================================================================
// Shared drawing pieces

void circle (cairo_t* cr, double cx, double cy, double r)
{
    // Starting a new sub-path stops the arc from being joined by a line to the current point.
    // Several circles can therefore share one path, as the hole in drawGear does.
    cairo_new_sub_path (cr);
    cairo_arc (cr, cx, cy, r, 0.0, 2.0 * pi);
}

void roundedRect (cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path (cr);
    // The corners are added clockwise from the top right, each a quarter arc of radius r. cairo
    // joins them with the straight sides.
    cairo_arc (cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc (cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc (cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc (cr, x + r, y + r, r, pi, 1.5 * pi);
    cairo_close_path (cr);
}

void fillRadial (cairo_t* cr, double cx, double cy, double r0, double r1, Colour c0, Colour c1)
{
    // Both circles share one centre, so the colour runs from c0 at radius r0 to c1 at r1. The fill
    // uses up the current path.
    cairo_pattern_t* p = cairo_pattern_create_radial (cx, cy, r0, cx, cy, r1);
    addStop (p, 0.0, c0);
    addStop (p, 1.0, c1);
    cairo_set_source (cr, p);
    cairo_fill (cr);
    cairo_pattern_destroy (p);
}

void fillVertical (cairo_t* cr, double y0, double y1, Colour c0, Colour c1)
{
    // The gradient depends only on y, in user coordinates. The fill uses up the current path.
    cairo_pattern_t* p = cairo_pattern_create_linear (0, y0, 0, y1);
    addStop (p, 0.0, c0);
    addStop (p, 1.0, c1);
    cairo_set_source (cr, p);
    cairo_fill (cr);
    cairo_pattern_destroy (p);
}

// A soft round shadow centred on (cx, cy).
void softShadow (cairo_t* cr, double cx, double cy, double inner, double outer, double alpha)
{
    // Alpha falls from the full value at inner, to 35% halfway, to zero at outer.
    circle (cr, cx, cy, outer);
    cairo_pattern_t* p = cairo_pattern_create_radial (cx, cy, inner, cx, cy, outer);
    addStop (p, 0.0, hex (0x000000, alpha));
    addStop (p, 0.5, hex (0x000000, alpha * 0.35));
    addStop (p, 1.0, hex (0x000000, 0.0));
    cairo_set_source (cr, p);
    cairo_fill (cr);
    cairo_pattern_destroy (p);
}

// Brushed-metal grain: horizontal streaks of slowly varying brightness, added in place.
void addGrain (cairo_surface_t* s, uint32_t seed, double strength)
{
    // Flushing before touching the pixels and marking the surface dirty afterwards keep cairo in
    // step with these direct writes.
    cairo_surface_flush (s);
    const int w = cairo_image_surface_get_width (s), h = cairo_image_surface_get_height (s);
    const int stride = cairo_image_surface_get_stride (s);
    unsigned char* data = cairo_image_surface_get_data (s);
    Random rnd (seed);
    for (int y = 0; y < h; ++y)
    {
        // Rows are addressed by stride, which can be larger than w × 4.
        auto* row = reinterpret_cast<uint32_t*> (data + y * stride);
        // A bias drawn once per row lightens or darkens the whole row, which gives the horizontal
        // streaks.
        const double rowBias = (rnd.next () - 0.5) * strength;
        double streak = 0.0;
        for (int x = 0; x < w; ++x)
        {
            // streak keeps 96% of its value at each pixel and gains a small random step, so its
            // offset drifts slowly along the row. The last term adds independent noise per pixel.
            streak = streak * 0.96 + (rnd.next () - 0.5) * 0.04 * strength * 6.0;
            const double d = rowBias + streak + (rnd.next () - 0.5) * strength * 0.5;
            const uint32_t p = row[x];
            const int a = int (p >> 24);
            auto channel = [&] (int shift) {
                const int v = int ((p >> shift) & 0xff) + int (std::lround (d));
                // ARGB32 is premultiplied, so no colour channel may exceed alpha. The clamp to [0,
                // a] keeps pixels valid, and fully transparent pixels stay zero.
                return uint32_t (std::clamp (v, 0, a)) << shift;
            };
            // Alpha is kept unchanged; only the three colour channels move.
            row[x] = (p & 0xff000000u) | channel (16) | channel (8) | channel (0);
        }
    }
    cairo_surface_mark_dirty (s);
}

// A slotted screw head, seated in a small countersink.
void screw (cairo_t* cr, double cx, double cy, double slotDeg)
{
    circle (cr, cx, cy, 7.0);
    // The countersink shadow's gradient centre is set 1 pixel higher, so more shade falls below
    // the head.
    fillRadial (cr, cx, cy - 1.0, 4.0, 7.0, hex (0x000000, 0.55), hex (0x000000, 0.0));
    circle (cr, cx, cy, 5.2);
    cairo_pattern_t* p = cairo_pattern_create_linear (cx - 4, cy - 5, cx + 4, cy + 5);
    addStop (p, 0.0, hex (0x6b6c70));
    addStop (p, 0.5, hex (0x3d3e42));
    addStop (p, 1.0, hex (0x232427));
    cairo_set_source (cr, p);
    cairo_fill (cr);
    cairo_pattern_destroy (p);
    circle (cr, cx, cy, 5.2);
    cairo_set_line_width (cr, 0.5);
    setColour (cr, hex (0x000000, 0.6));
    cairo_stroke (cr);
    double x0, y0, x1, y1;
    // The slot's ends lie 4.2 from the centre, on opposite sides. A thin light line offset by
    // (0.5, 0.7) follows as its highlight.
    polar (cx, cy, slotDeg, 4.2, x0, y0);
    polar (cx, cy, slotDeg + 180.0, 4.2, x1, y1);
    cairo_set_line_cap (cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_width (cr, 1.3);
    setColour (cr, hex (0x111214));
    cairo_move_to (cr, x0, y0);
    cairo_line_to (cr, x1, y1);
    cairo_stroke (cr);
    cairo_set_line_width (cr, 0.4);
    setColour (cr, hex (0xffffff, 0.12));
    cairo_move_to (cr, x0 + 0.5, y0 + 0.7);
    cairo_line_to (cr, x1 + 0.5, y1 + 0.7);
    cairo_stroke (cr);
}

//==============================================================================
// Panel (the two backgrounds)

const Colour inkLight = hex (0xd9d2c4);
const Colour inkScale = hex (0xa8a39a);
const Colour inkDim = hex (0x77736c);

// Maps t in 0..1 to −135..+135 degrees. t = 0.5 gives 0 (12 o'clock), and t = 0.33 gives −45.9.
double knobAngle (double t) { return knobStartDeg + knobSweepDeg * t; }

// Recessed seat and scale ring around a knob; the scale labels come from the caller.
void knobSeat (cairo_t* cr, double cx, double cy, bool ticks, const std::vector<double>& majorTicks)
{
    // Recess that the knob stands in.
    circle (cr, cx, cy, 44.0);
    // The recess is darkest around radius 36 and fades towards its edge at 44.
    fillRadial (cr, cx, cy, 36.0, 44.0, hex (0x0b0b0c, 0.85), hex (0x0b0b0c, 0.25));
    circle (cr, cx, cy, 44.0);
    // The rim is stroked with a vertical gradient: shaded at the top, lit at the bottom.
    cairo_pattern_t* rim = cairo_pattern_create_linear (0, cy - 44, 0, cy + 44);
    addStop (rim, 0.0, hex (0x000000, 0.55));
    addStop (rim, 0.5, hex (0x000000, 0.0));
    addStop (rim, 1.0, hex (0xffffff, 0.16));
    cairo_set_source (cr, rim);
    cairo_set_line_width (cr, 0.8);
    cairo_stroke (cr);
    cairo_pattern_destroy (rim);

    cairo_set_line_cap (cr, CAIRO_LINE_CAP_ROUND);
    if (ticks)
    {
        // 21 ticks at 5% steps. Those at i = 0, 10 and 20 (t = 0, 0.5 and 1) are major.
        for (int i = 0; i <= 20; ++i)
        {
            const double t = i / 20.0;
            const bool major = i % 10 == 0;
            bool crowded = false; // a minor tick right beside an extra major one
            // Example: with an extra major tick at 0.33, the minor tick at 0.35 (0.02 away) is
            // dropped. The one at 0.30 stays, because its distance is not below 0.03.
            for (double m : majorTicks)
                crowded = crowded || (! major && std::abs (m - t) < 0.03);
            if (crowded)
                continue;
            double x0, y0, x1, y1;
            polar (cx, cy, knobAngle (t), 47.0, x0, y0);
            polar (cx, cy, knobAngle (t), major ? 51.5 : 49.5, x1, y1);
            cairo_set_line_width (cr, major ? 1.1 : 0.7);
            setColour (cr, major ? inkScale : inkDim);
            cairo_move_to (cr, x0, y0);
            cairo_line_to (cr, x1, y1);
            cairo_stroke (cr);
        }
    }
    // Extra major ticks are drawn even when ticks is false. The Damper, with ticks false and an
    // empty list, therefore gets no ticks at all.
    for (double t : majorTicks)
    {
        double x0, y0, x1, y1;
        polar (cx, cy, knobAngle (t), 47.0, x0, y0);
        polar (cx, cy, knobAngle (t), 51.5, x1, y1);
        cairo_set_line_width (cr, 1.1);
        setColour (cr, inkScale);
        cairo_move_to (cr, x0, y0);
        cairo_line_to (cr, x1, y1);
        cairo_stroke (cr);
    }
}

void scaleLabel (cairo_t* cr, double cx, double cy, double t, double radius, const std::string& text)
{
    double x, y;
    // Labels are centred on points along the sweep. t values such as −0.035 and 1.035 put them
    // just beyond the two ends.
    polar (cx, cy, knobAngle (t), radius, x, y);
    useFont (cr, fonts.regular, 9.0);
    printCentred (cr, text, x, y, 9.0, 0.2, inkScale);
}

void caption (cairo_t* cr, double cx, const std::string& text)
{
    useFont (cr, fonts.semibold, 10.5);
    // Every caption shares baseline 223 and is centred under its knob.
    printText (cr, text, cx, 223.0, Align::centre, 1.9, inkLight);
}

// VU dB marks and their positions on the scale (proportional to voltage, +3 VU at full scale).
double vuPosition (double db) { return std::pow (10.0, (db - 3.0) / 20.0); }

// t = 0 gives −44 and t = 1 gives +44. vuPosition (0) = 10^(−3/20) ≈ 0.708, so 0 VU lies at −44 +
// 88 × 0.708 ≈ 18.3 degrees, or frame 71 of the needle strip.
double needleAngle (double t) { return needleStartDeg + needleSweepDeg * t; }

void meterFace (cairo_t* cr, bool lit)
{
    // Window coordinates from here on.
    cairo_save (cr);
    // After the translate and clip, everything below uses window coordinates and cannot spill onto
    // the bezel. The restore at the end undoes both.
    cairo_translate (cr, meterX, meterY);
    cairo_rectangle (cr, 0, 0, meterW, meterH);
    cairo_clip (cr);

    const Colour ink = lit ? hex (0x2b1e14) : hex (0x4f4943);
    const Colour red = lit ? hex (0xb3311f) : hex (0x4a2c26);

    cairo_rectangle (cr, 0, 0, meterW, meterH);
    {
        cairo_pattern_t* p = cairo_pattern_create_radial (meterW * 0.5, 70.0, 10.0, meterW * 0.5, 70.0, 175.0);
        if (lit)
        {
            addStop (p, 0.0, hex (0xfbe6b5));
            addStop (p, 0.45, hex (0xf0c983));
            addStop (p, 1.0, hex (0xb57a36));
        }
        else
        {
            addStop (p, 0.0, hex (0x3a3631));
            addStop (p, 0.6, hex (0x2f2b27));
            addStop (p, 1.0, hex (0x211e1b));
        }
        cairo_set_source (cr, p);
        cairo_fill (cr);
        cairo_pattern_destroy (p);
    }

    const double px = needlePivotX, py = needlePivotY;
    // Red zone band from 0 VU to +3 VU.
    cairo_new_path (cr);
    // cairo measures arc angles from 3 o'clock, while needleAngle measures from 12, hence the −90
    // on each. The band runs from 0 VU to full scale between radius +0.4 and +4.6. The outer arc
    // is drawn backwards so that the two arcs close into a ring segment.
    cairo_arc (cr, px, py, vuScaleRadius + 0.4, radians (needleAngle (vuPosition (0.0)) - 90.0),
               radians (needleAngle (1.0) - 90.0));
    cairo_arc_negative (cr, px, py, vuScaleRadius + 4.6, radians (needleAngle (1.0) - 90.0),
                        radians (needleAngle (vuPosition (0.0)) - 90.0));
    cairo_close_path (cr);
    setColour (cr, red);
    cairo_fill (cr);

    // Scale line.
    cairo_set_line_width (cr, 0.9);
    setColour (cr, ink);
    cairo_new_path (cr);
    cairo_arc (cr, px, py, vuScaleRadius, radians (needleAngle (0.0) - 90.0), radians (needleAngle (1.0) - 90.0));
    cairo_stroke (cr);

    struct Mark
    {
        double db;
        const char* label;
    };
    // Each mark pairs its dB value with its printed label. Labels carry no sign; the signs at the
    // two ends of the scale show which side is negative.
    const Mark marks[] = { { -20, "20" }, { -10, "10" }, { -7, "7" }, { -5, "5" }, { -3, "3" }, { -2, "2" },
                           { -1, "1" },   { 0, "0" },    { 1, "1" },  { 2, "2" },  { 3, "3" } };
    // These dB values get short ticks and no label.
    const double minor[] = { -15, -6, -4, -0.5, 0.5, 1.5, 2.5 };
    cairo_set_line_cap (cr, CAIRO_LINE_CAP_BUTT);
    for (const Mark& m : marks)
    {
        const double a = needleAngle (vuPosition (m.db));
        double x0, y0, x1, y1;
        polar (px, py, a, vuScaleRadius, x0, y0);
        polar (px, py, a, vuScaleRadius + 8.0, x1, y1);
        cairo_set_line_width (cr, 1.0);
        // Marks above 0 are red. From 0 up, the lit face uses a deeper red.
        setColour (cr, m.db > 0 ? red : ink);
        if (m.db >= 0)
            setColour (cr, lit ? hex (0x8e2314) : red);
        cairo_move_to (cr, x0, y0);
        cairo_line_to (cr, x1, y1);
        cairo_stroke (cr);

        double lx, ly;
        // Labels sit 15.5 beyond the scale line, outside the 8-long ticks. The +2.8 on the
        // baseline centres them vertically.
        polar (px, py, a, vuScaleRadius + 15.5, lx, ly);
        useFont (cr, fonts.semibold, 8.0);
        setColour (cr, m.db > 0 ? (lit ? hex (0x9a2816) : red) : ink);
        drawText (cr, m.label, lx, ly + 2.8, Align::centre);
    }
    for (double db : minor)
    {
        const double a = needleAngle (vuPosition (db));
        double x0, y0, x1, y1;
        polar (px, py, a, vuScaleRadius, x0, y0);
        polar (px, py, a, vuScaleRadius + 4.5, x1, y1);
        cairo_set_line_width (cr, 0.7);
        setColour (cr, db > 0 ? (lit ? hex (0x8e2314) : red) : ink);
        cairo_move_to (cr, x0, y0);
        cairo_line_to (cr, x1, y1);
        cairo_stroke (cr);
    }
    // Signs at the scale's ends.
    useFont (cr, fonts.semibold, 10.0);
    {
        double x, y;
        // The end signs sit 6 degrees beyond each end of the sweep.
        polar (px, py, needleAngle (0.0) - 6.0, vuScaleRadius + 2.0, x, y);
        setColour (cr, ink);
        drawText (cr, "\xe2\x80\x93" + std::string (), x, y + 3.0, Align::centre);
        polar (px, py, needleAngle (1.0) + 6.0, vuScaleRadius + 2.0, x, y);
        setColour (cr, lit ? hex (0x9a2816) : red);
        drawText (cr, "+", x, y + 3.0, Align::centre);
    }
    // Percentage scale inside the arc.
    cairo_set_line_width (cr, 0.6);
    // The colour is the ink moved 35% towards the face's middle colour, so the percentage scale
    // reads fainter than the dB scale.
    setColour (cr, mix (ink, lit ? hex (0xf0c983) : hex (0x2f2b27), 0.35));
    cairo_new_path (cr);
    cairo_arc (cr, px, py, vuScaleRadius - 9.0, radians (needleAngle (0.0) - 90.0), radians (needleAngle (1.0) - 90.0));
    cairo_stroke (cr);
    // Eleven ticks at 10% steps; every fifth (0, 50 and 100%) is longer. This scale is linear in
    // t, unlike the dB marks.
    for (int i = 0; i <= 10; ++i)
    {
        const double a = needleAngle (i / 10.0 * 1.0);
        double x0, y0, x1, y1;
        polar (px, py, a, vuScaleRadius - 9.0, x0, y0);
        polar (px, py, a, vuScaleRadius - (i % 5 == 0 ? 13.0 : 11.5), x1, y1);
        cairo_move_to (cr, x0, y0);
        cairo_line_to (cr, x1, y1);
        cairo_stroke (cr);
    }
    useFont (cr, fonts.regular, 5.5);
    for (int i = 0; i <= 2; ++i)
    {
        double x, y;
        polar (px, py, needleAngle (i * 0.5), vuScaleRadius - 18.0, x, y);
        drawText (cr, std::to_string (i * 50), x, y + 2.0, Align::centre);
    }

    useFont (cr, fonts.semibold, 13.0);
    setColour (cr, ink);
    // "VU" is centred over the pivot's x, at baseline 69.
    drawText (cr, "VU", px, 69.0, Align::centre, 0.6);

    // Light falls off under the bezel's lip.
    cairo_rectangle (cr, 0, 0, meterW, 10.0);
    fillVertical (cr, 0, 10.0, hex (0x000000, lit ? 0.38 : 0.5), hex (0x000000, 0.0));
    cairo_rectangle (cr, 0, 0, 8.0, meterH);
    {
        cairo_pattern_t* p = cairo_pattern_create_linear (0, 0, 8.0, 0);
        addStop (p, 0.0, hex (0x000000, 0.3));
        addStop (p, 1.0, hex (0x000000, 0.0));
        cairo_set_source (cr, p);
        cairo_fill (cr);
        cairo_pattern_destroy (p);
    }
    cairo_rectangle (cr, meterW - 8.0, 0, 8.0, meterH);
    {
        cairo_pattern_t* p = cairo_pattern_create_linear (meterW, 0, meterW - 8.0, 0);
        addStop (p, 0.0, hex (0x000000, 0.3));
        addStop (p, 1.0, hex (0x000000, 0.0));
        cairo_set_source (cr, p);
        cairo_fill (cr);
        cairo_pattern_destroy (p);
    }
    cairo_restore (cr);
}

// Order matters here. The grain is added straight after the base gradient, so only the base plate
// is textured and every later layer is smooth. addGrain needs the surface because it edits raw
// pixels; cr must draw on that same surface.
void drawPanel (cairo_surface_t* surface, cairo_t* cr, bool lit)
{
    // Base plate: dark anodised aluminium, lit softly from above.
    cairo_rectangle (cr, 0, 0, panelWidth, panelHeight);
    fillVertical (cr, 0, panelHeight, hex (0x2b2c2f), hex (0x1b1c1e));
    addGrain (surface, 0x5eed1234u, 2.2);

    // A broad, faint pool of light over the centre.
    cairo_rectangle (cr, 0, 0, panelWidth, panelHeight);
    {
        // The gradient's centre lies 180 above the panel, so only the lower edge of a wide glow
        // reaches it.
        cairo_pattern_t* p = cairo_pattern_create_radial (panelWidth * 0.5, -180.0, 50.0, panelWidth * 0.5, -180.0, 700.0);
        addStop (p, 0.0, hex (0xffffff, 0.05));
        addStop (p, 1.0, hex (0xffffff, 0.0));
        cairo_set_source (cr, p);
        cairo_fill (cr);
        cairo_pattern_destroy (p);
    }

    // Edges: a bright chamfer on top, shade at the bottom, darker cheeks at the ends.
    cairo_rectangle (cr, 0, 0, panelWidth, 1.0);
    setColour (cr, hex (0xffffff, 0.12));
    cairo_fill (cr);
    cairo_rectangle (cr, 0, panelHeight - 6.0, panelWidth, 6.0);
    fillVertical (cr, panelHeight - 6.0, panelHeight, hex (0x000000, 0.0), hex (0x000000, 0.35));
    for (int side = 0; side < 2; ++side)
    {
        // The cheeks are 44 wide at each end, darkest at the outer edge.
        const double x0 = side == 0 ? 0.0 : panelWidth - 44.0;
        cairo_rectangle (cr, x0, 0, 44.0, panelHeight);
        cairo_pattern_t* p = cairo_pattern_create_linear (side == 0 ? 0.0 : panelWidth, 0, side == 0 ? 44.0 : panelWidth - 44.0, 0);
        addStop (p, 0.0, hex (0x000000, 0.28));
        addStop (p, 1.0, hex (0x000000, 0.0));
        cairo_set_source (cr, p);
        cairo_fill (cr);
        cairo_pattern_destroy (p);
    }

    // Engraved lines around the centre section.
    for (double x : { 472.0, 808.0 })
    {
        // Each engraved line is a dark stroke with a faint light one beside it, running from 22
        // down to 22 above the bottom edge.
        cairo_rectangle (cr, x, 22.0, 0.8, panelHeight - 44.0);
        setColour (cr, hex (0x000000, 0.55));
        cairo_fill (cr);
        cairo_rectangle (cr, x + 0.8, 22.0, 0.6, panelHeight - 44.0);
        setColour (cr, hex (0xffffff, 0.07));
        cairo_fill (cr);
    }

    // One screw sits 20 in and 22 from the edge in each corner, each with a different slot angle.
    screw (cr, 20.0, 22.0, 35.0);
    screw (cr, 20.0, panelHeight - 22.0, 110.0);
    screw (cr, panelWidth - 20.0, 22.0, 70.0);
    screw (cr, panelWidth - 20.0, panelHeight - 22.0, 15.0);

    // Product name over the About area, maker line beneath.
    useFont (cr, fonts.semibold, 25.0);
    printText (cr, "TARVEX", titleCentreX + 4.0, 61.0, Align::centre, 8.0, hex (0xe6dfd1));
    useFont (cr, fonts.regular, 7.8);
    printText (cr, "STEREO  CONVOLUTION  REVERB", titleCentreX, 81.0, Align::centre, 2.0, inkScale);

    // Power switch seat and caption.
    {
        // The switch centre is (768.5, 45.5). The seat shadow is a ring from 11 to 15.5, because
        // the 11-radius switch from drawPower covers the middle.
        const double cx = powerX + powerSize * 0.5, cy = powerY + powerSize * 0.5;
        circle (cr, cx, cy, 15.5);
        fillRadial (cr, cx, cy, 11.0, 15.5, hex (0x050505, 0.8), hex (0x050505, 0.0));
        useFont (cr, fonts.semibold, 7.6);
        printText (cr, "POWER", cx + 0.7, 71.5, Align::centre, 1.5, inkScale);
    }

    // Knobs: seats, scales, captions.
    const double cy = knobY + knobSize * 0.5;
    double cx = knobX[0] + knobSize * 0.5;
    knobSeat (cr, cx, cy, true, {});
    scaleLabel (cr, cx, cy, -0.035, 58.0, "10Hz");
    scaleLabel (cr, cx, cy, 1.035, 58.0, "1kHz");
    caption (cr, cx, "BASS CUT");

    cx = knobX[1] + knobSize * 0.5;
    knobSeat (cr, cx, cy, false, {});
    for (int i = 0; i < 10; ++i)
    {
        const int frame = i == 9 ? 100 : 11 * i; // the frames the ten Damper positions show
        double x, y;
        // frame / 100 matches the strip, where frame k is at k / 100, so dot i lines up with the
        // pointer of the frame shown. The fifth dot (i = 4, labelled "5", frame 44) uses the
        // brighter ink.
        polar (cx, cy, knobAngle (frame / 100.0), 49.0, x, y);
        circle (cr, x, y + 0.4, 1.5);
        setColour (cr, hex (0x000000, 0.6));
        cairo_fill (cr);
        circle (cr, x, y, 1.35);
        setColour (cr, i == 4 ? inkLight : inkScale);
        cairo_fill (cr);
        scaleLabel (cr, cx, cy, frame / 100.0, 58.0, std::to_string (i + 1));
    }
    caption (cr, cx, "DAMPER");

    cx = knobX[2] + knobSize * 0.5;
    // Pre/Delay gets an extra major tick at 0.33. Its label sits further out, at 62.5, to clear
    // the tick.
    knobSeat (cr, cx, cy, true, { 0.33 });
    scaleLabel (cr, cx, cy, -0.035, 58.0, "0ms");
    scaleLabel (cr, cx, cy, 0.33, 62.5, "1ms");
    scaleLabel (cr, cx, cy, 1.035, 58.0, "500ms");
    caption (cr, cx, "PRE/DELAY");

    cx = knobX[3] + knobSize * 0.5;
    knobSeat (cr, cx, cy, true, {});
    scaleLabel (cr, cx, cy, -0.035, 58.0, "0%");
    scaleLabel (cr, cx, cy, 1.035, 58.0, "100%");
    caption (cr, cx, "DRY/WET");

    // VU meter: bezel, then the face (the only part that differs between lit and unlit).
    roundedRect (cr, meterX - 9.0, meterY - 9.0, meterW + 18.0, meterH + 18.0, 6.0);
    fillVertical (cr, meterY - 9.0, meterY + meterH + 9.0, hex (0x000000, 0.45), hex (0xffffff, 0.08));
    roundedRect (cr, meterX - 7.0, meterY - 7.0, meterW + 14.0, meterH + 14.0, 5.0);
    fillVertical (cr, meterY - 7.0, meterY + meterH + 7.0, hex (0x161719), hex (0x0d0d0e));
    roundedRect (cr, meterX - 1.2, meterY - 1.2, meterW + 2.4, meterH + 2.4, 2.0);
    setColour (cr, hex (0x000000));
    cairo_fill (cr);
    meterFace (cr, lit);
}

cairo_surface_t* renderBackgrounds ()
{
    // Both pictures stacked: lit on top, unlit below; the build quantises them together and splits them.
    cairo_surface_t* s = makeSurface (panelWidth, panelHeight * 2.0);
    for (int i = 0; i < 2; ++i)
    {
        cairo_surface_t* one = makeSurface (panelWidth, panelHeight);
        cairo_t* cr = makeContext (one);
        // Each panel is drawn on its own surface because addGrain treats a whole surface. Drawing
        // straight into the stack would grain the lit half a second time.
        drawPanel (one, cr, i == 0);
        cairo_destroy (cr);
        cairo_t* dst = cairo_create (s);
        // dst is not scaled, so the offset is in pixels: i × 235 × 2 = 470 for the unlit half.
        cairo_set_source_surface (dst, one, 0, i * panelHeight * scale);
        cairo_paint (dst);
        cairo_destroy (dst);
        cairo_surface_destroy (one);
    }
    return s;
}

//==============================================================================
// Knob film strip: 101 frames, frame k at k / 100 of the sweep.

void drawKnob (cairo_t* cr, double t)
{
    // The knob is drawn around its cell's centre, 57.5 logical pixels in.
    const double c = knobSize * 0.5;
    const double angle = knobAngle (t);

    // The shadow is offset down and a little to the right.
    softShadow (cr, c + 0.8, c + 3.2, 30.0, 45.0, 0.7);

    // Skirt with knurled grip; its ridges turn with the knob, its lighting does not.
    circle (cr, c, c, 38.0);
    fillVertical (cr, c - 38.0, c + 38.0, hex (0x3b3c40), hex (0x111214));
    const int ridges = 72;
    cairo_set_line_cap (cr, CAIRO_LINE_CAP_BUTT);
    for (int i = 0; i < ridges; ++i)
    {
        const double a = angle + 360.0 * i / ridges;
        const double light = std::cos (radians (a)); // 1 at the top, -1 at the bottom
        double x0, y0, x1, y1;
        polar (c, c, a, 33.6, x0, y0);
        polar (c, c, a, 37.7, x1, y1);
        cairo_set_line_width (cr, 0.9);
        setColour (cr, hex (0xffffff, 0.05 + 0.13 * std::max (0.0, light)));
        cairo_move_to (cr, x0, y0);
        cairo_line_to (cr, x1, y1);
        cairo_stroke (cr);
        polar (c, c, a + 2.2, 33.6, x0, y0);
        polar (c, c, a + 2.2, 37.7, x1, y1);
        cairo_set_line_width (cr, 1.0);
        setColour (cr, hex (0x000000, 0.35 + 0.2 * std::max (0.0, -light)));
        cairo_move_to (cr, x0, y0);
        cairo_line_to (cr, x1, y1);
        cairo_stroke (cr);
    }
    circle (cr, c, c, 37.8);
    cairo_pattern_t* edge = cairo_pattern_create_linear (0, c - 38, 0, c + 38);
    addStop (edge, 0.0, hex (0xffffff, 0.28));
    addStop (edge, 0.5, hex (0xffffff, 0.03));
    addStop (edge, 1.0, hex (0x000000, 0.5));
    cairo_set_source (cr, edge);
    cairo_set_line_width (cr, 0.7);
    cairo_stroke (cr);
    cairo_pattern_destroy (edge);

    // Step between skirt and cap.
    circle (cr, c, c, 33.4);
    fillVertical (cr, c - 33.4, c + 33.4, hex (0x0d0d0f), hex (0x2a2b2e));

    // Cap: turned aluminium, dark; concentric brushing catches the light in two opposite fans.
    const double capR = 31.0;
    circle (cr, c, c, capR);
    {
        cairo_pattern_t* p = cairo_pattern_create_linear (c - capR, c - capR, c + capR, c + capR);
        addStop (p, 0.0, hex (0x4a4c51));
        addStop (p, 0.55, hex (0x2c2d31));
        addStop (p, 1.0, hex (0x1c1d20));
        cairo_set_source (cr, p);
        cairo_fill (cr);
        cairo_pattern_destroy (p);
    }
    // 360 one-degree wedges, each widened by 0.3 degrees, so neighbouring antialiased edges
    // overlap instead of meeting.
    const int wedges = 360;
    for (int i = 0; i < wedges; ++i)
    {
        const double a0 = 360.0 * i / wedges, a1 = 360.0 * (i + 1) / wedges + 0.3;
        const double mid = 0.5 * (a0 + a1);
        // cos (2 (mid + 30)) peaks at mid = −30 and 150, giving two opposite bright sectors. The
        // sixth power narrows them. angle plays no part, so the sheen stays put as the knob turns.
        const double fan = std::pow (std::max (0.0, std::cos (radians (2.0 * (mid + 30.0)))), 6.0);
        const double fine = 0.5 + 0.5 * std::sin (radians (mid * 7.0));
        const double alpha = 0.09 * fan + 0.012 * fine;
        cairo_move_to (cr, c, c);
        cairo_arc (cr, c, c, capR, radians (a0 - 90.0), radians (a1 - 90.0));
        cairo_close_path (cr);
        setColour (cr, hex (0xffffff, alpha));
        cairo_fill (cr);
    }
    // Slight dome: darker towards the rim.
    circle (cr, c, c, capR);
    // The highlight's centre is offset up and to the left. The gradient darkens towards the rim.
    fillRadial (cr, c - 6.0, c - 8.0, 4.0, capR + 8.0, hex (0xffffff, 0.05), hex (0x000000, 0.28));
    circle (cr, c, c, capR - 0.4);
    {
        cairo_pattern_t* p = cairo_pattern_create_linear (0, c - capR, 0, c + capR);
        addStop (p, 0.0, hex (0xffffff, 0.35));
        addStop (p, 0.45, hex (0xffffff, 0.0));
        addStop (p, 1.0, hex (0x000000, 0.4));
        cairo_set_source (cr, p);
        cairo_set_line_width (cr, 0.8);
        cairo_stroke (cr);
        cairo_pattern_destroy (p);
    }

    // Pointer: an inlaid cream line on the cap and a notch on the skirt.
    double x0, y0, x1, y1;
    // The pointer runs from radius 13 to 28.5 on the cap, over a shadow 0.3 lower. A notch from
    // 34.2 to 37.6 marks the skirt.
    polar (c, c, angle, 13.0, x0, y0);
    polar (c, c, angle, 28.5, x1, y1);
    cairo_set_line_cap (cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width (cr, 4.2);
    setColour (cr, hex (0x000000, 0.45));
    cairo_move_to (cr, x0, y0 + 0.3);
    cairo_line_to (cr, x1, y1 + 0.3);
    cairo_stroke (cr);
    cairo_set_line_width (cr, 2.5);
    setColour (cr, hex (0xf1e7d2));
    cairo_move_to (cr, x0, y0);
    cairo_line_to (cr, x1, y1);
    cairo_stroke (cr);
    polar (c, c, angle, 34.2, x0, y0);
    polar (c, c, angle, 37.6, x1, y1);
    cairo_set_line_cap (cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_width (cr, 1.6);
    setColour (cr, hex (0xe9dfca, 0.9));
    cairo_move_to (cr, x0, y0);
    cairo_line_to (cr, x1, y1);
    cairo_stroke (cr);
}

// A film strip: frames stacked from the top, each drawn into its own cell.
template <typename DrawFrame>
cairo_surface_t* renderStrip (double width, double height, int frames, DrawFrame drawFrame)
{
    // The strip is frames cells tall; the cell for frame k starts at height × k logical pixels.
    cairo_surface_t* s = makeSurface (width, height * frames);
    cairo_t* cr = makeContext (s);
    for (int k = 0; k < frames; ++k)
    {
        cairo_save (cr);
        // The clip keeps shadows and strokes that overrun a cell out of its neighbours. save and
        // restore undo both the translate and the clip.
        cairo_translate (cr, 0, height * k);
        cairo_rectangle (cr, 0, 0, width, height);
        cairo_clip (cr);
        drawFrame (cr, k);
        cairo_restore (cr);
    }
    cairo_destroy (cr);
    return s;
}

cairo_surface_t* renderKnobStrip ()
{
    // 101 frames let k / 100 reach both 0 and 1 exactly.
    return renderStrip (knobSize, knobSize, 101, [] (cairo_t* cr, int k) { drawKnob (cr, k / 100.0); });
}

//==============================================================================
// Power switch: frame 0 off, frame 1 on.

void drawPower (cairo_t* cr, bool on)
{
    const double c = powerSize * 0.5;
    // The shadow reaches radius 12.5, exactly half the 25-wide cell.
    softShadow (cr, c + 0.3, c + 1.4, 8.5, 12.5, 0.7);
    circle (cr, c, c, 11.0);
    {
        cairo_pattern_t* p = cairo_pattern_create_linear (0, c - 11, 0, c + 11);
        addStop (p, 0.0, hex (0x6a6c71));
        addStop (p, 0.5, hex (0x36373b));
        addStop (p, 1.0, hex (0x1a1b1d));
        cairo_set_source (cr, p);
        cairo_fill (cr);
        cairo_pattern_destroy (p);
    }
    circle (cr, c, c, 9.0);
    // The face is slightly darker when the switch is on.
    fillVertical (cr, c - 9.0, c + 9.0, on ? hex (0x1a1a1c) : hex (0x202124), on ? hex (0x2c2c2f) : hex (0x303134));
    circle (cr, c, c, 9.0);
    cairo_set_line_width (cr, 0.5);
    setColour (cr, hex (0x000000, 0.7));
    cairo_stroke (cr);

    // The glyph is amber when on and grey when off. Only the on frame gets the glow.
    const Colour glyph = on ? hex (0xffb650) : hex (0x77746e);
    if (on)
    {
        circle (cr, c, c, 9.0);
        fillRadial (cr, c, c, 1.0, 9.0, hex (0xff9a2e, 0.45), hex (0xff9a2e, 0.0));
    }
    cairo_set_line_cap (cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width (cr, 1.35);
    setColour (cr, glyph);
    cairo_new_path (cr);
    // The power symbol: an arc from 40 to 320 degrees, clockwise from the top, leaves a gap at the
    // top, and the bar drawn next rises through it.
    cairo_arc (cr, c, c, 4.3, radians (-90.0 + 40.0), radians (-90.0 + 320.0));
    cairo_stroke (cr);
    cairo_move_to (cr, c, c - 6.0);
    cairo_line_to (cr, c, c - 1.2);
    cairo_stroke (cr);
}

cairo_surface_t* renderPowerStrip ()
{
    return renderStrip (powerSize, powerSize, 2, [] (cairo_t* cr, int k) { drawPower (cr, k == 1); });
}

//==============================================================================
// VU needle: 101 frames of the meter window, frame k at k / 100 of the sweep.

void needlePath (cairo_t* cr, double angle, double r0, double r1, double w0, double w1)
{
    // A quadrilateral along the needle's direction, from radius r0 with half-width w0 to radius r1
    // with half-width w1.
    const double px = needlePivotX, py = needlePivotY;
    double ax, ay, bx, by;
    polar (px, py, angle, r0, ax, ay);
    polar (px, py, angle, r1, bx, by);
    // (cos, sin) is perpendicular to the direction (sin, −cos) that polar uses.
    const double nx = std::cos (radians (angle)), ny = std::sin (radians (angle)); // normal to the needle
    cairo_move_to (cr, ax - nx * w0, ay - ny * w0);
    cairo_line_to (cr, bx - nx * w1, by - ny * w1);
    cairo_line_to (cr, bx + nx * w1, by + ny * w1);
    cairo_line_to (cr, ax + nx * w0, ay + ny * w0);
    cairo_close_path (cr);
}

void drawNeedle (cairo_t* cr, double t)
{
    const double angle = needleAngle (t);
    // Shadow cast on the face, then the needle.
    cairo_save (cr);
    // The shadow is offset by (1.3, 2) and slightly wider. It is drawn first so the needle covers
    // it.
    cairo_translate (cr, 1.3, 2.0);
    needlePath (cr, angle, 60.0, 129.0, 0.95, 0.45);
    setColour (cr, hex (0x000000, 0.2));
    cairo_fill (cr);
    cairo_restore (cr);
    needlePath (cr, angle, 60.0, 129.0, 0.8, 0.32);
    setColour (cr, hex (0x17120e));
    cairo_fill (cr);

    // Pivot cover along the bottom of the window.
    circle (cr, needlePivotX, needlePivotY, 76.0);
    fillVertical (cr, needlePivotY - 76.0, needlePivotY - 60.0, hex (0x2a2724), hex (0x121110));
    cairo_new_path (cr);
    // The highlight runs along the cover's upper edge, from −150 to −30 degrees in cairo's angles
    // from 3 o'clock.
    cairo_arc (cr, needlePivotX, needlePivotY, 75.6, radians (-150.0), radians (-30.0));
    cairo_set_line_width (cr, 0.6);
    setColour (cr, hex (0xffffff, 0.14));
    cairo_stroke (cr);

    // Glass: a faint sheen over the upper part of the window.
    cairo_move_to (cr, 0, 0);
    cairo_line_to (cr, meterW, 0);
    cairo_line_to (cr, meterW, 14.0);
    cairo_curve_to (cr, meterW * 0.6, 30.0, meterW * 0.3, 36.0, 0, 40.0);
    cairo_close_path (cr);
    fillVertical (cr, 0, 40.0, hex (0xffffff, 0.07), hex (0xffffff, 0.0));
}

cairo_surface_t* renderNeedleStrip ()
{
    return renderStrip (meterW, meterH, 101, [] (cairo_t* cr, int k) { drawNeedle (cr, k / 100.0); });
}

//==============================================================================
// About picture

void drawMakerMark (cairo_t* cr, double cx, double cy, double r, Colour ring, Colour dot);

cairo_surface_t* renderAbout (const std::string& liberationLicence)
{
    // The About picture is the same size as the panel.
    cairo_surface_t* s = makeSurface (panelWidth, panelHeight);
    cairo_t* cr = makeContext (s);
    cairo_rectangle (cr, 0, 0, panelWidth, panelHeight);
    fillVertical (cr, 0, panelHeight, hex (0x24252a), hex (0x141518));
    // The About picture gets its own grain seed, applied before any later layer.
    addGrain (s, 0xab07u, 1.6);
    cairo_rectangle (cr, 0, 0, panelWidth, panelHeight);
    fillRadial (cr, 360.0, 120.0, 0.0, 520.0, hex (0xffb650, 0.06), hex (0xffb650, 0.0));
    cairo_rectangle (cr, 0, 0, panelWidth, 1.0);
    setColour (cr, hex (0xffffff, 0.1));
    cairo_fill (cr);

    // Product and maker.
    useFont (cr, fonts.light, 54.0);
    printText (cr, "TARVEX", 92.0, 112.0, Align::left, 15.0, hex (0xeee7d8));
    useFont (cr, fonts.regular, 12.0);
    printText (cr, "STEREO  CONVOLUTION  REVERB", 95.0, 138.0, Align::left, 3.2, hex (0xe0a456));
    useFont (cr, fonts.regular, 11.0);
    printText (cr, "by Orvalyn", 95.0, 168.0, Align::left, 0.8, inkScale);

    // Divider and credits.
    cairo_rectangle (cr, 560.0, 50.0, 0.8, 135.0);
    setColour (cr, hex (0xffffff, 0.09));
    cairo_fill (cr);

    useFont (cr, fonts.semibold, 9.5);
    printText (cr, "FONTS", 600.0, 70.0, Align::left, 2.0, inkScale);
    useFont (cr, fonts.regular, 11.0);
    printText (cr, "Source Sans 3  \xc2\xa9 2010\xe2\x80\x93" "2024 Adobe, with Reserved Font Name \xe2\x80\x98Source\xe2\x80\x99.",
               600.0, 92.0, Align::left, 0.3, inkLight);
    printText (cr, "Licensed under the SIL Open Font License, Version 1.1.", 600.0, 108.0, Align::left, 0.3, inkScale);
    printText (cr, "Liberation Mono  \xc2\xa9 Red Hat, Inc. Liberation is a trademark of Red Hat, Inc.", 600.0, 134.0,
               Align::left, 0.3, inkLight);
    // The licence text from the command line is printed on one line exactly as given, without
    // wrapping.
    printText (cr, liberationLicence, 600.0, 150.0, Align::left, 0.3, inkScale);
    useFont (cr, fonts.regular, 9.0);
    printText (cr, "\xc2\xa9 Orvalyn. All rights reserved.", 600.0, 190.0, Align::left, 0.4, inkDim);

    // The maker's mark, large and faint, at the right.
    drawMakerMark (cr, 1150.0, 128.0, 40.0, hex (0xffffff, 0.05), hex (0xffa63d, 0.16));

    cairo_destroy (cr);
    return s;
}

//==============================================================================
// Maker banner and settings buttons: frame 0 at rest, frame 1 pressed.

void drawMakerMark (cairo_t* cr, double cx, double cy, double r, Colour ring, Colour dot)
{
    cairo_new_path (cr);
    // cairo angles −60 to 240 cover 300 degrees and leave a 60-degree gap centred at the top. The
    // dot at (cx, cy − r) sits in that gap.
    cairo_arc (cr, cx, cy, r, radians (-60.0), radians (240.0));
    cairo_set_line_width (cr, r * 0.32);
    cairo_set_line_cap (cr, CAIRO_LINE_CAP_ROUND);
    setColour (cr, ring);
    cairo_stroke (cr);
    circle (cr, cx, cy - r, r * 0.24);
    setColour (cr, dot);
    cairo_fill (cr);
}

cairo_surface_t* renderBanner ()
{
    const double w = 171.0, h = 27.0;
    return renderStrip (w, h, 2, [h] (cairo_t* cr, int k)
    {
        const bool pressed = k == 1;
        // The pressed frame moves down half a logical pixel, and its colours brighten.
        cairo_translate (cr, 0, pressed ? 0.5 : 0.0);
        drawMakerMark (cr, 16.0, h * 0.5, 6.0, pressed ? hex (0xffc064) : hex (0xb9b3a8), hex (0xffa63d));
        useFont (cr, fonts.semibold, 12.5);
        printText (cr, "ORVALYN", 31.0, h * 0.5 + 4.4, Align::left, 3.4, pressed ? hex (0xffe2b4) : hex (0xc9c3b8));
    });
}

void drawGear (cairo_t* cr, double cx, double cy, double r, Colour colour)
{
    const int teeth = 8;
    cairo_new_path (cr);
    // The outline has 32 points, four per tooth. The second and third of each four lie at the full
    // radius (the tip), the rest at 0.74 r (the root). The −2.8125 degree offset turns the gear
    // slightly.
    for (int i = 0; i < teeth * 4; ++i)
    {
        const double a = 360.0 * i / (teeth * 4) - 90.0 / teeth * 0.25;
        const double rr = (i % 4 == 1 || i % 4 == 2) ? r : r * 0.74;
        double x, y;
        polar (cx, cy, a, rr, x, y);
        if (i == 0)
            cairo_move_to (cr, x, y);
        else
            cairo_line_to (cr, x, y);
    }
    cairo_close_path (cr);
    circle (cr, cx, cy, r * 0.32);
    // The even-odd rule turns the central 0.32 r circle into a hole. The rule is set back to
    // winding afterwards for later fills on the same context.
    cairo_set_fill_rule (cr, CAIRO_FILL_RULE_EVEN_ODD);
    setColour (cr, colour);
    cairo_fill (cr);
    cairo_set_fill_rule (cr, CAIRO_FILL_RULE_WINDING);
}

cairo_surface_t* renderSettings ()
{
    const double w = 23.0, h = 27.0;
    return renderStrip (w, h, 2, [w, h] (cairo_t* cr, int k)
    {
        const bool pressed = k == 1;
        // A shadow gear is drawn 1 lower first. The pressed gear moves down 0.5 and turns amber.
        drawGear (cr, w * 0.5, h * 0.5 + 1.0, 7.8, hex (0x000000, 0.5));
        drawGear (cr, w * 0.5, h * 0.5 + (pressed ? 0.5 : 0.0), 7.8, pressed ? hex (0xffb650) : hex (0xb9b3a8));
    });
}

//==============================================================================
// Icons: Windows .ico files holding eight PNG images from 16 to 256 pixels.

void drawAppIcon (cairo_t* cr, double size)
{
    const double c = size * 0.5;
    // The context here is not scaled, so every measure is a fraction of the icon's pixel size.
    roundedRect (cr, size * 0.04, size * 0.04, size * 0.92, size * 0.92, size * 0.2);
    fillVertical (cr, 0, size, hex (0x34353a), hex (0x161719));
    roundedRect (cr, size * 0.04, size * 0.04, size * 0.92, size * 0.92, size * 0.2);
    // The width never falls below 0.5: at 16 pixels, 0.015 × 16 = 0.24 becomes 0.5.
    cairo_set_line_width (cr, std::max (0.5, size * 0.015));
    setColour (cr, hex (0xffffff, 0.12));
    cairo_stroke (cr);
    // A knob with its pointer, the amber arc of its scale around it.
    cairo_new_path (cr);
    // The amber arc covers the first 70% of the knob sweep, and the pointer sits at that same end.
    cairo_arc (cr, c, c, size * 0.33, radians (knobStartDeg - 90.0), radians (knobStartDeg + knobSweepDeg * 0.7 - 90.0));
    cairo_set_line_width (cr, size * 0.06);
    cairo_set_line_cap (cr, CAIRO_LINE_CAP_ROUND);
    setColour (cr, hex (0xffa94a));
    cairo_stroke (cr);
    circle (cr, c, c, size * 0.22);
    fillVertical (cr, c - size * 0.22, c + size * 0.22, hex (0x5a5c61), hex (0x1d1e21));
    double x0, y0, x1, y1;
    polar (c, c, knobStartDeg + knobSweepDeg * 0.7, size * 0.06, x0, y0);
    polar (c, c, knobStartDeg + knobSweepDeg * 0.7, size * 0.19, x1, y1);
    cairo_set_line_width (cr, size * 0.045);
    setColour (cr, hex (0xf1e7d2));
    cairo_move_to (cr, x0, y0);
    cairo_line_to (cr, x1, y1);
    cairo_stroke (cr);
}

void drawFolderIcon (cairo_t* cr, double size)
{
    // The folder is laid out on a 16-unit grid, scaled by size / 16.
    const double u = size / 16.0;
    // Tab and back.
    cairo_new_path (cr);
    cairo_move_to (cr, 1.0 * u, 3.0 * u);
    cairo_line_to (cr, 6.0 * u, 3.0 * u);
    cairo_line_to (cr, 7.5 * u, 4.5 * u);
    cairo_line_to (cr, 15.0 * u, 4.5 * u);
    cairo_line_to (cr, 15.0 * u, 13.5 * u);
    cairo_line_to (cr, 1.0 * u, 13.5 * u);
    cairo_close_path (cr);
    fillVertical (cr, 3.0 * u, 13.5 * u, hex (0x4a4b50), hex (0x2a2b2e));
    // Front.
    roundedRect (cr, 1.0 * u, 6.0 * u, 14.0 * u, 7.5 * u, 0.8 * u);
    fillVertical (cr, 6.0 * u, 13.5 * u, hex (0x3c3d42), hex (0x1c1d20));
    cairo_rectangle (cr, 1.0 * u, 6.0 * u, 14.0 * u, std::max (0.5, 0.3 * u));
    setColour (cr, hex (0xffffff, 0.18));
    cairo_fill (cr);
    drawMakerMark (cr, 8.0 * u, 9.9 * u, 2.1 * u, hex (0xd8d1c4), hex (0xffa63d));
}

std::vector<unsigned char> renderIcon (bool folder)
{
    // Eight sizes, each drawn and encoded as a PNG in memory.
    const int sizes[8] = { 16, 24, 32, 48, 64, 96, 128, 256 };
    std::vector<std::vector<unsigned char>> images;
    for (int size : sizes)
    {
        cairo_surface_t* s = cairo_image_surface_create (CAIRO_FORMAT_ARGB32, size, size);
        cairo_t* cr = cairo_create (s);
        cairo_set_antialias (cr, CAIRO_ANTIALIAS_BEST);
        if (folder)
            drawFolderIcon (cr, size);
        else
            drawAppIcon (cr, size);
        cairo_destroy (cr);
        std::vector<unsigned char> png;
        cairo_surface_write_to_png_stream (s, appendToVector, &png);
        cairo_surface_destroy (s);
        images.push_back (std::move (png));
    }

    std::vector<unsigned char> ico;
    auto put16 = [&] (unsigned v) { ico.push_back (v & 0xff); ico.push_back ((v >> 8) & 0xff); };
    auto put32 = [&] (uint32_t v) { put16 (v & 0xffff); put16 (v >> 16); };
    // The six-byte header: reserved 0, type 1 (icon), then the image count.
    put16 (0);
    put16 (1); // icon
    put16 (8);
    // Image data starts after the header and eight 16-byte entries: 6 + 128 = 134.
    uint32_t offset = 6 + 16 * 8;
    for (int i = 0; i < 8; ++i)
    {
        ico.push_back (uint8_t (sizes[i] & 0xff)); // 256 is written as 0
        ico.push_back (uint8_t (sizes[i] & 0xff));
        // Colour count and reserved byte are 0, followed by 1 plane, 32 bits per pixel, the byte
        // size and the offset.
        ico.push_back (0);
        ico.push_back (0);
        put16 (1);
        put16 (32);
        put32 (uint32_t (images[size_t (i)].size ()));
        put32 (offset);
        // Offsets build up in the same order the images are appended below.
        offset += uint32_t (images[size_t (i)].size ());
    }
    for (auto& png : images)
        ico.insert (ico.end (), png.begin (), png.end ());
    return ico;
}

//==============================================================================
// Splitting a stacked, quantised picture into two halves with the same palette.

int split (const std::string& in, const std::string& top, const std::string& bottom)
{
    png_image image;
    std::memset (&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Only palette PNGs are accepted, because both halves must reuse the same colour map.
    if (! png_image_begin_read_from_file (&image, in.c_str ()) || ! (image.format & PNG_FORMAT_FLAG_COLORMAP))
    {
        std::fprintf (stderr, "render_artwork: %s is not a palette PNG\n", in.c_str ());
        return 1;
    }
    // Reading in colour-map format gives one index byte per pixel and four bytes per map entry.
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    std::vector<png_byte> pixels (PNG_IMAGE_SIZE (image));
    std::vector<png_byte> colourMap (PNG_IMAGE_COLORMAP_SIZE (image));
    if (! png_image_finish_read (&image, nullptr, pixels.data (), 0, colourMap.data ()))
        return 1;
    const png_uint_32 half = image.height / 2;
    for (int part = 0; part < 2; ++part)
    {
        // The copy keeps width and colour map count; opaque is cleared so that the write starts
        // with its own state.
        png_image out = image;
        out.opaque = nullptr;
        out.height = half;
        // Keep the alpha channel only when the palette has transparent entries.
        bool transparent = false;
        // Any palette entry with alpha below 255 means the output keeps an RGBA map.
        for (png_uint_32 i = 0; i < image.colormap_entries; ++i)
            transparent = transparent || colourMap[i * 4 + 3] != 255;
        out.format = transparent ? PNG_FORMAT_RGBA_COLORMAP : PNG_FORMAT_RGB_COLORMAP;
        std::vector<png_byte> map (colourMap);
        // Entry i is packed from offset 4i of the original map into 3i of the copy, so the RGB map
        // fills the first 3 × entries bytes.
        if (! transparent)
            for (png_uint_32 i = 0; i < image.colormap_entries; ++i)
                std::memmove (&map[i * 3], &colourMap[i * 4], 3);
        // One byte per pixel, so the bottom half starts half × width bytes in. A stride of 0 means
        // the rows are tightly packed.
        const png_byte* rows = pixels.data () + size_t (part) * half * image.width;
        if (! png_image_write_to_file (&out, (part == 0 ? top : bottom).c_str (), 0, rows, 0, map.data ()))
        {
            std::fprintf (stderr, "render_artwork: cannot write %s\n", (part == 0 ? top : bottom).c_str ());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    // split is checked first because it also takes five arguments.
    if (argc == 5 && std::string (argv[1]) == "split")
        return split (argv[2], argv[3], argv[4]);
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: render_artwork PICTURE OUT FONT_DIR LIBERATION_LICENCE\n"
                              "       render_artwork split STACKED.png TOP.png BOTTOM.png\n");
        return 2;
    }
    // argv[4] is used only by the About picture.
    const std::string picture = argv[1], out = argv[2];
    loadFonts (argv[3]);

    // Icons are written straight to the file as bytes, without going through cairo's PNG writer.
    if (picture == "OrvIcon.ico" || picture == "OrvFolderIcon.ico")
    {
        const auto ico = renderIcon (picture == "OrvFolderIcon.ico");
        FILE* f = std::fopen (out.c_str (), "wb");
        // The result of fclose is checked too, so a failed final flush is reported.
        if (f == nullptr || std::fwrite (ico.data (), 1, ico.size (), f) != ico.size () || std::fclose (f) != 0)
        {
            std::fprintf (stderr, "render_artwork: cannot write %s\n", out.c_str ());
            return 1;
        }
        return 0;
    }

    cairo_surface_t* s = nullptr;
    if (picture == "Backgrounds")
        s = renderBackgrounds ();
    else if (picture == "About")
        s = renderAbout (argv[4]);
    else if (picture == "KnobBig")
        s = renderKnobStrip ();
    else if (picture == "Power")
        s = renderPowerStrip ();
    else if (picture == "VUNeedle")
        s = renderNeedleStrip ();
    else if (picture == "banner")
        s = renderBanner ();
    else if (picture == "settings")
        s = renderSettings ();
    else
    {
        std::fprintf (stderr, "render_artwork: unknown picture %s\n", picture.c_str ());
        return 2;
    }
    // writePng ends the program with status 1 if the file cannot be written.
    writePng (s, out);
    cairo_surface_destroy (s);
    return 0;
}
