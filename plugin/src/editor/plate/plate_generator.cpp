// Draws the front plate picture at build time: a brushed dark-grey face with a hand-drawn
// border, screws, the maker's logo and the product's name, the photocell, the gain-reduction
// slot with its scale, the selectors, seven white knobs with their scales and the POWER toggle.
// Everything that moves is painted by the editor at run time, over this picture, at the same
// panel-unit positions.
//
// Usage: kesmor_plate_generator <font.ttf> <out.rgba> <out.png>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1304;          // pixels
constexpr int kHeight = 368;          // pixels
constexpr double kPlateW = 229.9229;  // panel units
constexpr double kPlateH = 64.8862;   // panel units
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};
constexpr Rgb rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

constexpr Rgb kText = rgb(236, 230, 214);
constexpr Rgb kAccent = rgb(255, 143, 128);
constexpr Rgb kDimText = rgb(190, 185, 170);

void set(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// ---- lettering ----

struct Font {
    cairo_font_face_t* face = nullptr;
    double ascent = 0.8;       // share of the line height above the baseline
    double em_per_line = 1.0;  // em size for a line height of 1
};

Font g_font;

// Text sized like the editor's own: `size` is the line height (ascent to descent) in units.
void prepare_font(cairo_t* cr, double size) {
    // The size is in user units, so the scale set in main turns it into pixels. Callers may rely
    // on the font staying selected on the context afterwards.
    cairo_set_font_face(cr, g_font.face);
    cairo_set_font_size(cr, size * g_font.em_per_line);
}

std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Adds up the single advances plus tracking as a share of the size, without kerning, which is how
// letter moves its pen.
double text_width(cairo_t* cr, const std::string& text, double size, double tracking) {
    prepare_font(cr, size);
    double w = 0.0;
    const auto chars = characters(text);
    for (const std::string& ch : chars) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, ch.c_str(), &e);
        w += e.x_advance;
    }
    // Tracking counts only the gaps between characters: "GR" at size 3.8 and tracking 0.06 gets
    // one gap of 0.228 units. The test for empty text keeps the unsigned size() - 1 from wrapping
    // round.
    return w + tracking * size * (chars.size() > 0 ? chars.size() - 1 : 0);
}

enum class Align { Left, Centre, Right };

// Lettering with a faint shadow, its box's vertical centre (or top) at y.
void letter(cairo_t* cr, const std::string& text, double size, double x, double y, Align align, Rgb colour,
            double tracking = 0.0, double alpha = 1.0, bool y_is_top = false) {
    const double w = text_width(cr, text, size, tracking);
    double left = x;
    if (align == Align::Centre) left = x - w / 2.0;
    if (align == Align::Right) left = x - w;
    // With y as the centre, the line box begins half a size higher: size 3.0 at y = 30.2 has its
    // top at 28.7. The baseline then lies the font's ascent share below that top.
    const double top = y_is_top ? y : y - size / 2.0;
    const double baseline = top + size * g_font.ascent;
    prepare_font(cr, size);
    // Collects the outlines of the whole string in one path, so each fill is a single operation.
    // The offset moves the shadow copy against the lettering.
    auto path = [&](double dx, double dy) {
        double pen = left + dx;
        for (const std::string& ch : characters(text)) {
            cairo_move_to(cr, pen, baseline + dy);
            cairo_text_path(cr, ch.c_str());
            cairo_text_extents_t e;
            cairo_text_extents(cr, ch.c_str(), &e);
            // The pen is kept by hand so that tracking can be added. The tracking added after the
            // last character is never used, so the drawn width agrees with text_width.
            pen += e.x_advance + tracking * size;
        }
    };
    // The shadow is filled first because the lettering has to lie on top of it.
    cairo_new_path(cr);
    path(0.09, 0.12);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.55 * alpha);
    cairo_fill(cr);
    cairo_new_path(cr);
    path(0.0, 0.0);
    set(cr, colour, alpha);
    cairo_fill(cr);
}

// ---- face ----

void brushed_face(cairo_surface_t* surface) {
    // Cairo must finish pending drawing before the pixels are touched directly;
    // cairo_surface_mark_dirty at the end tells it that they have changed.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // The fixed seed gives the same grain on every run with the same standard library;
    // normal_distribution's algorithm is left to the implementation. Adding or removing a draw
    // shifts all the noise that follows.
    std::mt19937 rng(20231);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> row(kWidth);
    for (int y = 0; y < kHeight; ++y) {
        // One offset for the whole row, so neighbouring rows differ slightly in tone like brushed
        // lines.
        const double row_tone = normal(rng) * 2.0;
        // streaks: white noise smoothed along the brushing direction
        std::vector<double> raw(kWidth + 64);
        // The row needs kRun values beyond its width: the last read below is raw[1303 + 48] =
        // raw[1351], inside the 1368 entries.
        for (double& v : raw) v = normal(rng);
        double acc = 0.0;
        constexpr int kRun = 48;
        for (int i = 0; i < kRun; ++i) acc += raw[i];
        for (int x = 0; x < kWidth; ++x) {
            // acc is the sum of the 48 values starting at x. Such a sum of independent unit
            // normals has variance 48, so dividing by sqrt(48) brings the streaks back to unit
            // strength, and the factor 2.6 below sets their real contrast.
            row[x] = acc / std::sqrt(static_cast<double>(kRun));
            // Slides the window by one value instead of summing 48 again for each pixel.
            acc += raw[x + kRun] - raw[x];
        }
        const double t = static_cast<double>(y) / (kHeight - 1);
        for (int x = 0; x < kWidth; ++x) {
            const double u = static_cast<double>(x) / (kWidth - 1);
            // dark grey, lighter towards the top, a soft sheen across the upper left
            double base = 64.0 - 14.0 * t;
            // The sheen peaks at u = 0.28, t = 0.25, where the tone is 64 - 3.5 + 7 = 67.5 before
            // noise, and fades smoothly in both directions.
            base += 7.0 * std::exp(-std::pow((u - 0.28) / 0.35, 2.0) - std::pow((t - 0.25) / 0.5, 2.0));
            const double v = base + row_tone + 2.6 * row[x] + 1.1 * normal(rng);
            auto channel = [&](double offset) {
                // The clamp comes before the cast because converting an out-of-range double to
                // unsigned char is undefined.
                return static_cast<unsigned char>(std::clamp(v + offset, 0.0, 255.0));
            };
            // Rows are addressed through the stride, which cairo may make larger than width * 4.
            // ARGB32 is a native-endian 32-bit word, so this byte order is the little-endian one.
            unsigned char* p = data + y * stride + x * 4;  // B, G, R, A in memory
            p[0] = channel(4.0);
            p[1] = channel(1.0);
            p[2] = channel(0.0);
            // Full alpha makes premultiplied and plain colour values equal, which the RGBA export
            // in main relies on.
            p[3] = 255;
        }
    }
    cairo_surface_mark_dirty(surface);
}

// Adds a closed outline to the path and leaves filling or stroking to the caller. The radius is
// limited to half the shorter side: the photocell's gloss, 16 by 1.15 units with r = 0.6, gets
// 0.575. cairo_arc joins the corners with straight lines, and the new sub-path keeps an earlier
// current point from being joined to the first corner.
void rounded_rect(cairo_t* cr, double x0, double y0, double x1, double y1, double r) {
    r = std::min({r, (x1 - x0) / 2.0, (y1 - y0) / 2.0});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - r, y0 + r, r, -kPi / 2, 0);
    cairo_arc(cr, x1 - r, y1 - r, r, 0, kPi / 2);
    cairo_arc(cr, x0 + r, y1 - r, r, kPi / 2, kPi);
    cairo_arc(cr, x0 + r, y0 + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// The plate's edge: a dark rim with a light chamfer inside it.
void plate_edge(cairo_t* cr) {
    // A stroke lies half on each side of its path, so 0.5 wide at an inset of 0.25 covers exactly
    // the outermost 0.5 units.
    cairo_set_line_width(cr, 0.5);
    rounded_rect(cr, 0.25, 0.25, kPlateW - 0.25, kPlateH - 0.25, 1.4);
    cairo_set_source_rgba(cr, 0.05, 0.05, 0.06, 0.9);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 0.22);
    rounded_rect(cr, 0.72, 0.72, kPlateW - 0.72, kPlateH - 0.72, 1.0);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.10);
    cairo_stroke(cr);
}

// A border that looks drawn by hand: a rounded rectangle whose line wanders a little.
void hand_drawn_border(cairo_t* cr) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> uniform(0.0, 2.0 * kPi);
    const double phases[4] = {uniform(rng), uniform(rng), uniform(rng), uniform(rng)};
    const double x0 = 2.1, y0 = 2.1, x1 = kPlateW - 2.1, y1 = kPlateH - 2.1, r = 2.6;
    // perimeter points of the rounded rectangle, one every 0.25 units
    std::vector<std::array<double, 4>> points;  // x, y, normal x, normal y
    auto add_line = [&](double ax, double ay, double bx, double by, double nx, double ny) {
        const double len = std::hypot(bx - ax, by - ay);
        const int n = std::max(1, static_cast<int>(len / 0.25));
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / n;
            points.push_back({ax + (bx - ax) * t, ay + (by - ay) * t, nx, ny});
        }
    };
    auto add_arc = [&](double cx, double cy, double a0, double a1) {
        for (int i = 0; i < 12; ++i) {
            const double a = a0 + (a1 - a0) * i / 12.0;
            points.push_back({cx + r * std::cos(a), cy + r * std::sin(a), std::cos(a), std::sin(a)});
        }
    };
    add_line(x0 + r, y0, x1 - r, y0, 0, -1);
    add_arc(x1 - r, y0 + r, -kPi / 2, 0);
    add_line(x1, y0 + r, x1, y1 - r, 1, 0);
    add_arc(x1 - r, y1 - r, 0, kPi / 2);
    add_line(x1 - r, y1, x0 + r, y1, 0, 1);
    add_arc(x0 + r, y1 - r, kPi / 2, kPi);
    add_line(x0, y1 - r, x0, y0 + r, -1, 0);
    add_arc(x0 + r, y0 + r, kPi, 3 * kPi / 2);
    for (int pass = 0; pass < 2; ++pass) {
        cairo_new_path(cr);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double t = static_cast<double>(i) / points.size() * 2.0 * kPi;
            const double wobble = 0.10 * std::sin(3.0 * t + phases[pass]) +
                                  0.06 * std::sin(11.0 * t + phases[pass + 2]) +
                                  0.03 * std::sin(37.0 * t + phases[pass]);
            const auto& p = points[i];
            const double x = p[0] + p[2] * wobble;
            const double y = p[1] + p[3] * wobble;
            if (i == 0)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        cairo_close_path(cr);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_width(cr, pass == 0 ? 0.34 : 0.16);
        set(cr, kText, pass == 0 ? 0.82 : 0.35);
        cairo_stroke(cr);
    }
}

// Paints a screw from the bottom up, with the slot at `angle` radians. cairo_arc would draw a line
// from any current point, so each arc depends on the fill or stroke before it having cleared the
// path.
void screw(cairo_t* cr, double x, double y, double angle) {
    const double r = 1.45;
    // countersink shadow
    cairo_arc(cr, x + 0.08, y + 0.12, r + 0.35, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_fill(cr);
    cairo_pattern_t* head = cairo_pattern_create_radial(x - 0.5, y - 0.6, 0.1, x, y, r);
    cairo_pattern_add_color_stop_rgb(head, 0.0, 0.86, 0.86, 0.84);
    cairo_pattern_add_color_stop_rgb(head, 0.6, 0.58, 0.58, 0.57);
    cairo_pattern_add_color_stop_rgb(head, 1.0, 0.30, 0.30, 0.31);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    cairo_set_source(cr, head);
    cairo_fill(cr);
    // This gives up only the local reference; the context keeps its own until another source is
    // set.
    cairo_pattern_destroy(head);
    // cross-free single slot
    const double dx = std::cos(angle) * r * 0.82, dy = std::sin(angle) * r * 0.82;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 0.36);
    cairo_move_to(cr, x - dx, y - dy);
    cairo_line_to(cr, x + dx, y + dy);
    cairo_set_source_rgba(cr, 0.08, 0.08, 0.09, 0.95);
    cairo_stroke(cr);
    // The same line again, thinner, pale and shifted down and right, reads as light on the slot's
    // far edge.
    cairo_set_line_width(cr, 0.12);
    cairo_move_to(cr, x - dx + 0.12, y - dy + 0.16);
    cairo_line_to(cr, x + dx + 0.12, y + dy + 0.16);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    cairo_stroke(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    cairo_set_line_width(cr, 0.1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_stroke(cr);
}

// A recessed window: darker than the face, shadow along its top edge, light along the bottom.
void recess(cairo_t* cr, double x0, double y0, double x1, double y1, double r, double darkness) {
    // The outline is built three times because each fill clears the path.
    rounded_rect(cr, x0, y0, x1, y1, r);
    cairo_set_source_rgba(cr, 0.03, 0.03, 0.035, darkness);
    cairo_fill(cr);
    // The shade is tied to y0 and y1, so the dark upper third and the faint light at the bottom
    // stretch with the window's height.
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(shade, 0.0, 0, 0, 0, 0.55);
    cairo_pattern_add_color_stop_rgba(shade, 0.35, 0, 0, 0, 0.0);
    cairo_pattern_add_color_stop_rgba(shade, 1.0, 1, 1, 1, 0.04);
    rounded_rect(cr, x0, y0, x1, y1, r);
    cairo_set_source(cr, shade);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
    rounded_rect(cr, x0, y0, x1, y1, r);
    cairo_set_line_width(cr, 0.14);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.13);
    cairo_stroke(cr);
}

// The selector arrow as the editor paints its hover mark: apex 1.2 units out from the box
// centre, 0.4 below it.
void arrow(cairo_t* cr, double bx, double by, double bw, double bh, int direction, Rgb colour) {
    // The box (49.1, 15.8, 4.8, 5.0) with direction -1 gives the centre (51.5, 18.7), the apex at
    // x = 50.3 and the base at x = 52.7 from y = 17.1 to 20.3.
    const double cx = bx + bw / 2.0, cy = by + bh / 2.0 + 0.4;
    const double apex = direction < 0 ? -1.2 : 1.2;
    cairo_new_path(cr);
    cairo_move_to(cr, cx + apex, cy);
    cairo_line_to(cr, cx - apex, cy - 1.6);
    cairo_line_to(cr, cx - apex, cy + 1.6);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_save(cr);
    cairo_translate(cr, 0.1, 0.14);
    cairo_fill_preserve(cr);
    cairo_restore(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, cx + apex, cy);
    cairo_line_to(cr, cx - apex, cy - 1.6);
    cairo_line_to(cr, cx - apex, cy + 1.6);
    cairo_close_path(cr);
    set(cr, colour, 0.9);
    cairo_fill(cr);
}

void logo(cairo_t* cr) {
    // "VEK" with its line box from (7, 5.88), 8.4 units high, where the editor senses its click
    const double vek_width = text_width(cr, "VEK", 8.4, 0.0);
    letter(cr, "VEK", 8.4, 7.0, 5.88, Align::Left, kText, 0.0, 1.0, true);
    // The name's position follows the measured width of the first word, so another font moves the
    // name and the end of the underline together.
    const double name_x = 7.0 + vek_width + 2.2;
    // underline stroke of the brand, hand drawn
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 0.42);
    cairo_move_to(cr, 7.3, 14.3);
    cairo_curve_to(cr, 12.0, 13.7, 20.0, 14.6, name_x + 21.0, 13.9);
    set(cr, kAccent, 0.9);
    cairo_stroke(cr);
    letter(cr, "KES-MOR", 6.6, name_x, 10.4, Align::Left, kText, 0.04);
    letter(cr, "OPTO COMPRESSOR", 2.9, 7.3, 17.6, Align::Left, kAccent, 0.16);
}

void photocell(cairo_t* cr) {
    const double cy = 12.2;
    // leads
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Both leads mirror about x = 62, the centre of the cell and of its selector. They start just
    // inside the body's outline, and the body painted afterwards covers those inner ends.
    for (const double side : {-1.0, 1.0}) {
        const double x_body = side < 0 ? 52.6 : 71.4;
        const double x_end = side < 0 ? 46.4 : 77.6;
        cairo_set_line_width(cr, 0.62);
        cairo_move_to(cr, x_body, cy + 0.12);
        cairo_line_to(cr, x_end, cy + 0.12);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 0.42);
        cairo_move_to(cr, x_body, cy);
        cairo_line_to(cr, x_end, cy);
        cairo_set_source_rgb(cr, 0.74, 0.72, 0.68);
        cairo_stroke(cr);
        cairo_arc(cr, x_end, cy, 0.62, 0, 2 * kPi);
        cairo_set_source_rgb(cr, 0.62, 0.6, 0.56);
        cairo_fill(cr);
    }
    // body: a dark shrink-wrapped capsule
    rounded_rect(cr, 52.3 + 0.15, 9.0 + 0.25, 71.7 + 0.15, 15.4 + 0.25, 3.2);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_fill(cr);
    // The gradient uses plate coordinates and has to span the same 9.0 to 15.4 as the body below,
    // so move both together.
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 9.0, 0, 15.4);
    cairo_pattern_add_color_stop_rgb(body, 0.0, 0.20, 0.20, 0.22);
    cairo_pattern_add_color_stop_rgb(body, 0.45, 0.09, 0.09, 0.10);
    cairo_pattern_add_color_stop_rgb(body, 1.0, 0.05, 0.05, 0.06);
    rounded_rect(cr, 52.3, 9.0, 71.7, 15.4, 3.2);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    // gloss along the top
    rounded_rect(cr, 54.0, 9.45, 70.0, 10.6, 0.6);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.08);
    cairo_fill(cr);
    // lamp socket around the glowing lamp
    cairo_arc(cr, 57.7, cy, 2.05, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 0.03, 0.02, 0.02);
    cairo_fill(cr);
    cairo_arc(cr, 57.7, cy, 1.75, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 43 / 255.0, 11 / 255.0, 10 / 255.0);
    cairo_fill(cr);
    // the light-dependent resistor: an amber disc with its meander track
    const double lx = 65.6, lr = 2.25;
    cairo_pattern_t* disc = cairo_pattern_create_radial(lx - 0.6, cy - 0.7, 0.2, lx, cy, lr);
    cairo_pattern_add_color_stop_rgb(disc, 0.0, 0.78, 0.52, 0.26);
    cairo_pattern_add_color_stop_rgb(disc, 1.0, 0.42, 0.24, 0.10);
    cairo_arc(cr, lx, cy, lr, 0, 2 * kPi);
    cairo_set_source(cr, disc);
    cairo_fill(cr);
    cairo_pattern_destroy(disc);
    // The clip would cut off everything drawn later, so it is enclosed in save and restore.
    cairo_save(cr);
    cairo_arc(cr, lx, cy, lr - 0.35, 0, 2 * kPi);
    cairo_clip(cr);
    cairo_new_path(cr);
    const double step = 0.62;
    bool down = true;
    // Draws seven vertical bars from x = 63.75 to 67.47. Each runs in from beyond the clip at one
    // end and stops 1.7 units past the centre at the other, and alternating these ends suggests a
    // folded track.
    for (double x = lx - lr + 0.4; x <= lx + lr - 0.3; x += step) {
        cairo_move_to(cr, x, down ? cy - lr : cy + lr);
        cairo_line_to(cr, x, down ? cy + lr - 0.55 : cy - lr + 0.55);
        down = !down;
    }
    cairo_set_line_width(cr, 0.2);
    cairo_set_source_rgba(cr, 0.16, 0.10, 0.05, 0.9);
    cairo_stroke(cr);
    cairo_restore(cr);
    cairo_arc(cr, lx, cy, lr, 0, 2 * kPi);
    cairo_set_line_width(cr, 0.16);
    cairo_set_source_rgba(cr, 0.9, 0.8, 0.6, 0.35);
    cairo_stroke(cr);
    // selector under the cell
    recess(cr, 54.5, 16.2, 69.5, 20.5, 0.9, 0.55);
    arrow(cr, 49.1, 15.8, 4.8, 5.0, -1, kText);
    arrow(cr, 70.1, 15.8, 4.8, 5.0, 1, kText);
    letter(cr, "OPTO CELL", 2.3, 62.0, 22.4, Align::Centre, kDimText, 0.14);
}

// Length on a 122-unit track for v dB, from 0 to 40. The first 12 dB take 55 % of it and the
// remaining 28 dB take 45 %, so small reductions are easier to read: 6 dB gives 33.55 units, 12
// gives 67.1, 20 about 82.8 and 40 the full 122. The bar painted over this scale must use the same
// mapping or the marks read wrongly.
double bar_length(double v) {
    if (v <= 12.0) return 122.0 * 0.55 * v / 12.0;
    return 122.0 * (0.55 + 0.45 * (v - 12.0) / 28.0);
}

void gain_reduction_slot(cairo_t* cr) {
    letter(cr, "GR", 3.8, 88.6, 12.3, Align::Right, kText, 0.06);
    recess(cr, 89.7, 9.75, 214.5, 14.65, 2.3, 0.85);
    const std::array<int, 8> marks{40, 30, 20, 12, 9, 6, 3, 0};
    for (const int mark : marks) {
        // Zero is at the right end and the scale grows to the left: 0 dB is at 213.0, 12 dB at
        // 145.9 and 40 dB at 91.0, inside the slot that runs from 89.7 to 214.5.
        const double x = 213.0 - bar_length(mark);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, 0.26);
        cairo_move_to(cr, x, 15.25);
        cairo_line_to(cr, x, 16.25);
        set(cr, kText, 0.85);
        cairo_stroke(cr);
        letter(cr, std::to_string(mark), 2.5, x, 17.8, Align::Centre, kText, 0.0, 0.9);
    }
    // fine ticks between the marks of the linear part
    for (int db = 1; db < 12; ++db) {
        // Multiples of three already carry a numbered mark.
        if (db % 3 == 0) continue;
        const double x = 213.0 - bar_length(db);
        cairo_set_line_width(cr, 0.14);
        cairo_move_to(cr, x, 15.25);
        cairo_line_to(cr, x, 15.8);
        set(cr, kText, 0.5);
        cairo_stroke(cr);
    }
    letter(cr, "dB", 2.2, 215.4, 17.8, Align::Left, kDimText, 0.05);
}

void carbon_section(cairo_t* cr) {
    // bracket over both selectors
    const double y = 32.2, left = 39.2, right = 76.8, caption_half = 7.2;
    cairo_set_line_width(cr, 0.3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    set(cr, kText, 0.8);
    // The bracket is stroked as two open halves, leaving 50.8 to 65.2 free for the caption.
    cairo_move_to(cr, left, y + 1.8);
    cairo_line_to(cr, left, y);
    cairo_line_to(cr, 58.0 - caption_half, y);
    cairo_stroke(cr);
    cairo_move_to(cr, right, y + 1.8);
    cairo_line_to(cr, right, y);
    cairo_line_to(cr, 58.0 + caption_half, y);
    cairo_stroke(cr);
    letter(cr, "CARBON", 3.0, 58.0, y, Align::Centre, kText, 0.2);

    struct Selector {
        double y;
        const char* caption;
    };
    // The two rows share one layout relative to y, so a selector moves as a whole when its number
    // changes.
    for (const Selector sel : {Selector{36.6, "CAPSULE"}, Selector{47.6, "FEED"}}) {
        recess(cr, 46.0, sel.y + 0.25, 70.0, sel.y + 4.55, 0.9, 0.55);
        arrow(cr, 40.6, sel.y, 4.8, 5.0, -1, kText);
        arrow(cr, 70.6, sel.y, 4.8, 5.0, 1, kText);
        letter(cr, sel.caption, 2.3, 58.0, sel.y + 6.5, Align::Centre, kDimText, 0.14);
    }
}

// A white knob with its scale: ticks over 270 degrees, the range at both ends, the caption below.
void knob(cairo_t* cr, double x, double y, double r, const char* caption, const char* low, const char* high) {
    // Turns a knob angle into a point: degrees clockwise from straight up, with the cosine
    // subtracted because y grows downwards. At -135 degrees the point is to the lower left, where
    // the scale begins.
    auto at = [&](double deg, double radius, double& px, double& py) {
        const double a = deg * kPi / 180.0;
        px = x + radius * std::sin(a);
        py = y - radius * std::cos(a);
    };
    // scale
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i <= 10; ++i) {
        // Eleven ticks 27 degrees apart run from -135 to +135, with i = 5 straight up. The 90
        // degrees left open at the bottom face the caption.
        const double deg = -135.0 + 27.0 * i;
        const bool major = i == 0 || i == 5 || i == 10;
        double ax, ay, bx, by;
        at(deg, r + 1.05, ax, ay);
        at(deg, r + (major ? 2.55 : 1.95), bx, by);
        cairo_set_line_width(cr, major ? 0.34 : 0.22);
        cairo_move_to(cr, ax + 0.06, ay + 0.08);
        cairo_line_to(cr, bx + 0.06, by + 0.08);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
        cairo_stroke(cr);
        cairo_move_to(cr, ax, ay);
        cairo_line_to(cr, bx, by);
        set(cr, kText, major ? 0.95 : 0.75);
        cairo_stroke(cr);
    }
    // the travel as a thin arc just inside the ticks
    cairo_set_line_width(cr, 0.14);
    cairo_new_path(cr);
    // cairo measures angles from the positive x axis, so 90 degrees are taken off: the arc runs
    // from -225 to 45 degrees, through the top.
    cairo_arc(cr, x, y, r + 1.05, (-135.0 - 90.0) * kPi / 180.0, (135.0 - 90.0) * kPi / 180.0);
    set(cr, kText, 0.45);
    cairo_stroke(cr);
    double lx, ly, hx, hy;
    at(-135.0, r + 3.7, lx, ly);
    at(135.0, r + 3.7, hx, hy);
    letter(cr, low, 2.4, lx, ly, Align::Centre, kText, 0.0, 0.85);
    letter(cr, high, 2.4, hx, hy, Align::Centre, kText, 0.0, 0.85);

    // drop shadow, soft
    for (int i = 6; i >= 1; --i) {
        // Six translucent discs of shrinking radius are stacked, so the shadow is faint at its rim
        // and reaches about 1 - 0.91^6 = 0.43 opacity where all of them overlap.
        cairo_arc(cr, x + 0.45, y + 0.85, r + 0.12 * i, 0, 2 * kPi);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.09);
        cairo_fill(cr);
    }
    // skirt
    cairo_pattern_t* skirt = cairo_pattern_create_linear(x - r, y - r, x + r, y + r);
    cairo_pattern_add_color_stop_rgb(skirt, 0.0, 0.98, 0.98, 0.965);
    cairo_pattern_add_color_stop_rgb(skirt, 1.0, 0.66, 0.66, 0.64);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    cairo_set_source(cr, skirt);
    cairo_fill(cr);
    cairo_pattern_destroy(skirt);
    // knurling on the skirt
    for (int i = 0; i < 48; ++i) {
        // The 48 short lines are gathered in one path and stroked together after the loop.
        const double a = 2 * kPi * i / 48.0;
        cairo_move_to(cr, x + 0.87 * r * std::cos(a), y + 0.87 * r * std::sin(a));
        cairo_line_to(cr, x + 0.985 * r * std::cos(a), y + 0.985 * r * std::sin(a));
    }
    cairo_set_line_width(cr, 0.09);
    cairo_set_source_rgba(cr, 0.25, 0.25, 0.25, 0.35);
    cairo_stroke(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    cairo_set_line_width(cr, 0.16);
    cairo_set_source_rgba(cr, 0.08, 0.08, 0.09, 0.9);
    cairo_stroke(cr);
    // step between skirt and cap
    cairo_arc(cr, x + 0.1, y + 0.18, 0.84 * r, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
    cairo_fill(cr);
    // cap
    cairo_pattern_t* cap = cairo_pattern_create_radial(x - 0.3 * r, y - 0.35 * r, 0.05 * r, x, y, 0.84 * r);
    cairo_pattern_add_color_stop_rgb(cap, 0.0, 1.0, 1.0, 0.995);
    cairo_pattern_add_color_stop_rgb(cap, 0.7, 0.93, 0.93, 0.915);
    cairo_pattern_add_color_stop_rgb(cap, 1.0, 0.84, 0.84, 0.82);
    cairo_arc(cr, x, y, 0.8 * r, 0, 2 * kPi);
    cairo_set_source(cr, cap);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);
    cairo_arc(cr, x, y, 0.8 * r, 0, 2 * kPi);
    cairo_set_line_width(cr, 0.08);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
    cairo_stroke(cr);

    // The offset puts every caption at the same height although the knobs differ: 42.8 + 7.6 + 5.1
    // and 44.0 + 6.4 + 5.1 are both 55.5. A new radius or centre needs this sum kept.
    letter(cr, caption, 3.0, x, y + r + 5.1, Align::Centre, kText, 0.16);
}

void power_switch(cairo_t* cr) {
    const double x = 213.0, y = 44.0;
    letter(cr, "POWER", 3.0, x, 30.2, Align::Centre, kText, 0.16);
    letter(cr, "ON", 2.5, x, 34.0, Align::Centre, kText, 0.1, 0.9);
    letter(cr, "OFF", 2.5, x, 54.2, Align::Centre, kText, 0.1, 0.9);
    // mounting washer and hex nut
    for (int i = 4; i >= 1; --i) {
        cairo_arc(cr, x + 0.3, y + 0.5, 3.6 + 0.1 * i, 0, 2 * kPi);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.1);
        cairo_fill(cr);
    }
    cairo_pattern_t* washer = cairo_pattern_create_linear(x - 3.6, y - 3.6, x + 3.6, y + 3.6);
    cairo_pattern_add_color_stop_rgb(washer, 0.0, 0.62, 0.62, 0.62);
    cairo_pattern_add_color_stop_rgb(washer, 1.0, 0.24, 0.24, 0.25);
    cairo_arc(cr, x, y, 3.6, 0, 2 * kPi);
    cairo_set_source(cr, washer);
    cairo_fill(cr);
    cairo_pattern_destroy(washer);
    cairo_new_path(cr);
    for (int i = 0; i < 6; ++i) {
        const double a = kPi / 6.0 + i * kPi / 3.0;
        const double px = x + 2.75 * std::cos(a), py = y + 2.75 * std::sin(a);
        if (i == 0)
            cairo_move_to(cr, px, py);
        else
            cairo_line_to(cr, px, py);
    }
    cairo_close_path(cr);
    cairo_pattern_t* nut = cairo_pattern_create_linear(x - 2.6, y - 2.6, x + 2.6, y + 2.6);
    cairo_pattern_add_color_stop_rgb(nut, 0.0, 0.88, 0.88, 0.87);
    cairo_pattern_add_color_stop_rgb(nut, 0.5, 0.60, 0.60, 0.60);
    cairo_pattern_add_color_stop_rgb(nut, 1.0, 0.34, 0.34, 0.35);
    cairo_set_source(cr, nut);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(nut);
    cairo_set_line_width(cr, 0.12);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_stroke(cr);
    // the bushing the lever comes out of
    cairo_arc(cr, x, y, 1.75, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 0.16, 0.16, 0.17);
    cairo_fill(cr);
}

// Fills g_font and returns false when FreeType or the font file fails. The cairo face refers to
// the FreeType face, so that face and the library have to stay alive while anything is drawn;
// neither is released here.
bool load_font(const char* path, FT_Library& library) {
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path, 0, &face) != 0) return false;
    // line height as the editor's text uses it: ascent to descent of the font's hhea metrics
    const double units = face->units_per_EM;
    // The descender is negative, so subtracting it adds its depth. With 1000 units per em,
    // ascender 1100 and descender -500, the line is 1600, the ascent share 0.6875 and the em 0.625
    // of the line height.
    const double line = static_cast<double>(face->ascender - face->descender);
    g_font.ascent = face->ascender / line;
    g_font.em_per_line = units / line;
    g_font.face = cairo_ft_font_face_create_for_ft_face(face, 0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <font.ttf> <out.rgba> <out.png>\n", argv[0]);
        return 2;
    }
    FT_Library library = nullptr;
    if (!load_font(argv[1], library)) {
        std::fprintf(stderr, "cannot load the font %s\n", argv[1]);
        return 1;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    brushed_face(surface);
    cairo_t* cr = cairo_create(surface);
    const double s = std::min(kWidth / kPlateW, kHeight / kPlateH);
    cairo_scale(cr, s, s);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);

    plate_edge(cr);
    hand_drawn_border(cr);
    screw(cr, 4.6, 4.6, 0.5);
    screw(cr, kPlateW - 4.6, 4.6, 2.1);
    screw(cr, 4.6, kPlateH - 4.6, 1.2);
    screw(cr, kPlateW - 4.6, kPlateH - 4.6, 2.7);
    logo(cr);
    photocell(cr);
    gain_reduction_slot(cr);
    carbon_section(cr);
    knob(cr, 20.0, 42.8, 7.6, "INPUT",
         "\xE2\x88\x92"
         "24",
         "+24");
    knob(cr, 88.0, 44.0, 6.4, "TRIM", "0", "0.6");
    knob(cr, 110.0, 44.0, 6.4, "THRESHOLD", "0", "10");
    knob(cr, 131.0, 44.0, 6.4, "RATIO", "0", "10");
    knob(cr, 152.0, 44.0, 6.4, "RELEASE", "0", "10");
    knob(cr, 173.0, 44.0, 6.4, "GAIN", "0", "10");
    knob(cr, 194.0, 44.0, 6.4, "MIX", "0", "100");
    power_switch(cr);

    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    if (cairo_surface_write_to_png(surface, argv[3]) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<unsigned char> row(static_cast<std::size_t>(kWidth) * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const unsigned char* p = data + y * stride + x * 4;  // premultiplied B, G, R, A; opaque here
            row[x * 4 + 0] = p[2];
            row[x * 4 + 1] = p[1];
            row[x * 4 + 2] = p[0];
            row[x * 4 + 3] = 255;
        }
        if (std::fwrite(row.data(), 1, row.size(), out) != row.size()) {
            std::fclose(out);
            return 1;
        }
    }
    if (std::fclose(out) != 0) return 1;
    cairo_surface_destroy(surface);
    return 0;
}
