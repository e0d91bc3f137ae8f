/*
 * Computes where a report's bands and controls fall on pages of the size pageSize gives. Margins,
 * band margins, control widths and spacings are all percentages. layoutReport orders the bands as
 * page headers, other bands, then page footers. For each band, layoutControls flows the included
 * controls left to right into lines, wrapping when a line is full; alignLine shifts each line by
 * alignment, and placeControl splits each frame into label and field rectangles. The bands are
 * then stacked down the printable area, moving to a new page when one does not fit, with the
 * footers at the bottom of the last page. hitTest maps a point on a page back to a band and
 * control.
 */
#include "reportdef/previewlayout.h"
#include <algorithm>
#include <cmath>

namespace kvt::reportdef {

namespace {

// A number as a length: negative and not-a-number values count as 0.
double pos(double v) {
    return std::isfinite(v) && v > 0 ? v : 0;
}

// Returns a percentage of a length; for example, pct(25, 200) = 50, and a negative or NaN
// percentage gives 0.
double pct(double v, double of) {
    return pos(v) / 100.0 * of;
}

// Rounding of sums of percentages must not push the last control of a full line onto the next.
constexpr double Slack = 1e-6;

// Holds a control's content height, without its spacing, and which of placeControl's splits
// applies to it.
struct Content {
    double height = 0;
    bool labelLeft = false; // types 2 and 3
    bool labelOnTop = false;
    bool labelOnly = false;
};

// Heights come from lineHeight of the label and field point sizes. Type 1 stacks a label over the
// field only when it has label text. Types 2 and 3 put both on one row at the taller height. Type
// 4 takes GraphicHeight, and type 6 takes TextFileLines label lines.
Content contentOf(const PreviewControl &c) {
    const double label = lineHeight(c.labelPoints);
    const double field = lineHeight(c.fieldPoints);
    switch (c.type) {
    case 1:
        return c.label.isEmpty() ? Content{field, false, false, false}
                                 : Content{label + field, false, true, false};
    case 2:
    case 3:
        return {std::max(label, field), true, false, false};
    case 4:
        return {GraphicHeight, false, false, false};
    case 6:
        return {label * TextFileLines, false, false, true};
    default: // 5, and 0 or unknown types drawn as one label line
        return {label, false, false, true};
    }
}

// Splits the control's frame. For a label on the left, the label width is labelWidth percent of
// the band's width, capped at the frame: 30% of 200 is 60, so a frame 50 wide gets a 50-wide label
// and an empty field. Type 4 gets neither rectangle set.
void placeControl(const PreviewControl &c, const Content &k, double bandWidth, ControlPlace &p) {
    const QRectF f = p.frame;
    if (k.labelLeft) {
        const double lw = std::min(pct(c.labelWidth, bandWidth), f.width());
        p.label = QRectF(f.left(), f.top(), lw, f.height());
        p.field = QRectF(f.left() + lw, f.top(), f.width() - lw, f.height());
    } else if (k.labelOnTop) {
        const double lh = lineHeight(c.labelPoints);
        p.label = QRectF(f.left(), f.top(), f.width(), lh);
        p.field = QRectF(f.left(), f.top() + lh, f.width(), f.height() - lh);
    } else if (k.labelOnly) {
        p.label = f;
    } else if (c.type == 1) {
        p.field = f;
    }
}

/// Puts the cells of one line at their places across the band's width.
void alignLine(std::vector<ControlPlace> &line, const std::vector<int> &aligns, double width) {
    // Align 3 is right, 2 is centre, and any other value is left. The right group ends at the
    // band's right edge but never starts before the left group ends, and the centre group is
    // centred but kept between the two. For example, width 100 with left 20, centre 30 and right
    // 10 starts the right group at 90 and the centre group at 35.
    double sums[3] = {0, 0, 0}; // left, centre, right
    auto group = [](int align) { return align == 3 ? 2 : align == 2 ? 1 : 0; };
    for (size_t i = 0; i < line.size(); ++i)
        sums[group(aligns[i])] += line[i].cell.width();
    const double rightStart = std::max(sums[0], width - sums[2]);
    const double centreStart =
        std::clamp((width - sums[1]) / 2, sums[0], std::max(sums[0], rightStart - sums[1]));
    double x[3] = {0, centreStart, rightStart};
    for (size_t i = 0; i < line.size(); ++i) {
        double &at = x[group(aligns[i])];
        const double dx = at - line[i].cell.left();
        line[i].cell.translate(dx, 0);
        line[i].frame.translate(dx, 0);
        at += line[i].cell.width();
    }
}

/// Lays out the included controls of a band in a frame of the given width, from y 0.
/// Returns the content height.
double layoutControls(const PreviewBand &band, double width, double printableHeight,
                      std::vector<ControlPlace> &out) {
    std::vector<ControlPlace> line;
    std::vector<int> aligns;
    std::vector<Content> contents;
    double y = 0, x = 0, lineH = 0;
    int lineNo = 0;
    // Each cell's top is the line's y, and its frame sits spTop percent of the printable height
    // lower. The line's height is that of its tallest cell.
    auto flush = [&] {
        if (line.empty())
            return;
        alignLine(line, aligns, width);
        for (size_t i = 0; i < line.size(); ++i) {
            ControlPlace &p = line[i];
            p.cell.moveTop(y);
            p.frame.moveTop(y + pct(band.controls[size_t(p.control)].spTop, printableHeight));
            p.line = lineNo;
            placeControl(band.controls[size_t(p.control)], contents[i], width, p);
            out.push_back(p);
        }
        y += lineH;
        ++lineNo;
        line.clear();
        aligns.clear();
        contents.clear();
        x = 0;
        lineH = 0;
    };
    for (size_t i = 0; i < band.controls.size(); ++i) {
        const PreviewControl &c = band.controls[i];
        if (!c.include)
            continue;
        const double sl = pct(c.spLeft, width), sr = pct(c.spRight, width);
        const double w = pct(c.width, width);
        const double cellW = sl + w + sr;
        // A control wraps when it asks for a new line or would pass the band's width. A control on
        // an empty line never wraps, so one wider than the band still gets a line of its own.
        if (!line.empty() && (c.newLine || x + cellW > width + Slack))
            flush();
        const Content k = contentOf(c);
        // Vertical spacing is a percentage of the printable height, while horizontal spacing is a
        // percentage of the band's inner width.
        const double cellH = pct(c.spTop, printableHeight) + k.height + pct(c.spBottom, printableHeight);
        ControlPlace p;
        p.control = int(i);
        // Cells start at the running x and at top 0; alignLine and flush then set their final x
        // and y.
        p.cell = QRectF(x, 0, cellW, cellH);
        p.frame = QRectF(x + sl, 0, w, k.height);
        line.push_back(p);
        aligns.push_back(c.align);
        contents.push_back(k);
        x += cellW;
        lineH = std::max(lineH, cellH);
    }
    flush();
    // The content height is the sum of the line heights.
    return y;
}

/// 0 page header, 2 page footer, 1 any other band.
int bandRank(int type) {
    return type == 1 ? 0 : type == 2 ? 2 : 1;
}

// Shifts a band and every rectangle of its controls by the same amount, so they keep their places
// relative to each other.
void moveDown(BandPlace &bp, double dy) {
    bp.outer.translate(0, dy);
    bp.frame.translate(0, dy);
    for (ControlPlace &c : bp.controls) {
        c.cell.translate(0, dy);
        c.frame.translate(0, dy);
        c.label.translate(0, dy);
        c.field.translate(0, dy);
    }
}

} // namespace

// "L" in either case gives landscape, with the A4 sides swapped; anything else gives portrait.
QSizeF pageSize(const QString &orient) {
    if (orient.compare(QLatin1String("L"), Qt::CaseInsensitive) == 0)
        return QSizeF(A4Height, A4Width);
    return QSizeF(A4Width, A4Height);
}

PageLayout layoutReport(const PreviewReport &report) {
    PageLayout l;
    l.page = pageSize(report.orient);
    const double pw = l.page.width(), ph = l.page.height();
    // Margins are clamped so the printable size never goes negative. For example, left 60% and
    // right 60% leave a right margin of only 40% and a printable width of 0.
    const double left = std::min(pct(report.left, pw), pw);
    const double right = std::min(pct(report.right, pw), pw - left);
    const double top = std::min(pct(report.top, ph), ph);
    const double bottom = std::min(pct(report.bottom, ph), ph - top);
    l.printable = QRectF(left, top, pw - left - right, ph - top - bottom);
    const QRectF pr = l.printable;

    // Page headers first and page footers last, each in the order given; the rest between them.
    std::vector<int> order;
    // Three passes over the bands keep each rank's bands in the order given.
    for (int rank : {0, 1, 2})
        for (size_t b = 0; b < report.bands.size(); ++b)
            if (bandRank(report.bands[b].type) == rank)
                order.push_back(int(b));

    std::vector<BandPlace> places;
    for (int b : order) {
        const PreviewBand &band = report.bands[size_t(b)];
        BandPlace bp;
        bp.band = b;
        // Band side margins are percentages of the printable width, clamped like the page margins;
        // top and bottom are percentages of the printable height.
        const double bl = std::min(pct(band.left, pr.width()), pr.width());
        const double br = std::min(pct(band.right, pr.width()), pr.width() - bl);
        const double bt = pct(band.top, pr.height()), bb = pct(band.bottom, pr.height());
        const double innerW = pr.width() - bl - br;
        double contentH = layoutControls(band, innerW, pr.height(), bp.controls);
        // A band with no included controls still takes EmptyBandHeight.
        if (bp.controls.empty())
            contentH = EmptyBandHeight;
        // Bands are built at y 0, and the paging loop below moves each one to its place with
        // moveDown.
        bp.outer = QRectF(pr.left(), 0, pr.width(), bt + contentH + bb);
        bp.frame = QRectF(pr.left() + bl, bt, innerW, contentH);
        // Control rectangles were built from the origin of the band's frame and are moved into it
        // here.
        for (ControlPlace &c : bp.controls) {
            const QPointF d = bp.frame.topLeft();
            c.cell.translate(d);
            c.frame.translate(d);
            c.label.translate(d);
            c.field.translate(d);
        }
        places.push_back(std::move(bp));
    }

    // Total height of all page footers, which are kept together.
    double footers = 0;
    for (const BandPlace &bp : places)
        if (bandRank(report.bands[size_t(bp.band)].type) == 2)
            footers += bp.outer.height();
    int page = 0;
    double y = pr.top();
    bool inFooters = false;
    for (BandPlace &bp : places) {
        const double h = bp.outer.height();
        // The page footers sit together at the bottom of the last page.
        if (!inFooters && bandRank(report.bands[size_t(bp.band)].type) == 2) {
            inFooters = true;
            // At the first footer, a new page starts when the footers do not fit below the bands
            // already placed on this page. y is then pushed down so the footers end at the
            // printable bottom, and it is never moved up.
            if (y > pr.top() && y + footers > pr.bottom() + Slack) {
                ++page;
                y = pr.top();
            }
            y = std::max(y, pr.bottom() - footers);
        }
        // A band that does not fit goes to the next page, unless it is the first on its page.
        if (y > pr.top() + Slack && y + h > pr.bottom() + Slack) {
            ++page;
            y = pr.top();
        }
        bp.page = page;
        // Moving by y places the band at y because it was built from y 0.
        moveDown(bp, y);
        y += h;
        l.bands.push_back(std::move(bp));
    }
    // Pages are numbered from 0, so the count is the last page plus 1.
    l.pageCount = page + 1;
    return l;
}

// Returns the first band on the given page whose outer rectangle holds the point, together with
// the control whose cell holds it, or -1 for no control. A point in no band gives a default
// PreviewHit.
PreviewHit hitTest(const PageLayout &layout, int page, QPointF point) {
    for (const BandPlace &b : layout.bands) {
        if (b.page != page || !b.outer.contains(point))
            continue;
        for (const ControlPlace &c : b.controls)
            if (c.cell.contains(point))
                return {b.band, c.control};
        return {b.band, -1};
    }
    return {};
}

} // namespace kvt::reportdef
