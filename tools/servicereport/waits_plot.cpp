/*
 * Renders one service day's waits as a 1600×900 image. The time range comes from the site's start
 * and minutes, widened by the requests, and the lambdas x_of and y_of then map times and waits
 * into the plot area that every later drawing step shares. Fault spans are painted first so that
 * the request dots sit on top of the shading. The axes and titles come next, then one dot or
 * square per sent request coloured by station, and last a legend sized to the highest station
 * seen. The painter is ended before the image is returned.
 */
#include "waits_plot.h"

#include "figures.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace servicereport {
namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 900;
// Margins around the plot area. The right margin is wide because the station legend and its note
// are drawn there, at area.right() + 14 to + 38. The area comes out 1310 × 770 pixels.
constexpr int kLeft = 90, kRight = 200, kTop = 60, kBottom = 70;
// The wait axis runs from 50 ms to 60 s on a log scale; y_of clamps any wait outside this range to
// the nearest edge.
constexpr double kMinWaitS = 0.05, kMaxWaitS = 60.0;

// Eight fixed colours, chosen by station number. Stations above 8 wrap around: station 10 gives
// (10 − 1) % 8 = 1, the second colour. Station 0 or a negative number falls to the first colour
// because of the std::max.
QColor StationColour(int station) {
  static const QColor colours[] = {
      QColor(31, 119, 180),  QColor(255, 127, 14), QColor(44, 160, 44),   QColor(214, 39, 40),
      QColor(148, 103, 189), QColor(140, 86, 75),  QColor(227, 119, 194), QColor(23, 190, 207)};
  return colours[(std::max(station, 1) - 1) % 8];
}

}  // namespace

// Reads only site, requests and faults from files; nothing in files is changed.
QImage WaitsPlot(const RunFiles& files) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 11));

  const Site& site = files.site;
  // Without a site start (start_ms 0), start becomes the earliest last packet of any request that
  // was sent.
  std::int64_t start = site.start_ms;
  // With a site start, the run's nominal end is start + minutes × 60000, taking at least one
  // minute. A 30-minute run that starts at S ends at S + 1,800,000. Later first screens can push
  // the end further out.
  std::int64_t end = start + static_cast<std::int64_t>(std::max(site.minutes, 1)) * 60000;
  for (const Request& r : files.requests) {
    if (r.last_packet_ms <= 0) continue;  // never sent: no time to show it at
    if (site.start_ms == 0 && (start == 0 || r.last_packet_ms < start)) start = r.last_packet_ms;
    if (r.first_screen_ms) end = std::max(end, *r.first_screen_ms);
  }
  // When start was taken from the requests, the end computed above was based on 0 and means
  // nothing, so it is raised to at least one minute after the real start. This covers a run in
  // which nothing was answered.
  if (site.start_ms == 0) end = std::max(end, start + 60000);
  // The span is never below one minute, so x_of never divides by zero or by a negative span, even
  // when end is at or before start.
  const double span_ms = static_cast<double>(std::max<std::int64_t>(end - start, 60000));
  const QRectF area(kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
  // Maps a time linearly across the area. A time 15 minutes into a 60-minute span lands at 90 +
  // 1310 × 0.25 ≈ 417.5.
  const auto x_of = [&](std::int64_t ms) {
    return area.left() + area.width() * static_cast<double>(ms - start) / span_ms;
  };
  // log10(60 / 0.05) = log10(1200) ≈ 3.08 decades between the bottom and the top edge.
  const double log_span = std::log10(kMaxWaitS / kMinWaitS);
  // Log mapping, measured upward from the bottom. A 1 s wait gives log10(20) / 3.08 ≈ 0.42, so y ≈
  // 830 − 770 × 0.42 ≈ 505.
  const auto y_of = [&](double seconds) {
    const double clamped = std::clamp(seconds, kMinWaitS, kMaxWaitS);
    return area.bottom() - area.height() * std::log10(clamped / kMinWaitS) / log_span;
  };

  // Fault periods shaded, single events as dashed lines, each labelled at the top.
  const auto spans = FaultSpans(files.faults, end);
  // Clips the shading and labels to the plot area, with 8 px of slack above it. Labels of events
  // near the right edge are cut off rather than drawn over the legend.
  painter.setClipRect(area.adjusted(0, -8, 0, 0));
  int label_row = 0;
  for (const FaultSpan& f : spans) {
    const double x0 = x_of(f.begin_ms);
    const double x1 = x_of(f.end_ms);
    // A span whose end equals its begin is a single event: it gets only the dashed line and the
    // label, with no shading.
    const bool period = f.end_ms > f.begin_ms;
    if (period) {
      // pos-latency periods are orange and every other period is purple. A pos-latency period that
      // begins together with the first span is drawn fainter (alpha 25) than later ones (alpha
      // 70). The width is at least 1 px, so a very short period still shows.
      painter.fillRect(QRectF(x0, area.top(), std::max(1.0, x1 - x0), area.height()),
                       f.action == "pos-latency"
                           ? QColor(255, 200, 120, f.begin_ms == spans.front().begin_ms ? 25 : 70)
                           : QColor(200, 120, 255, 60));
    }
    painter.setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));
    painter.drawLine(QPointF(x0, area.top()), QPointF(x0, area.bottom()));
    painter.setPen(Qt::black);
    const QString label = f.action + (f.args.isEmpty() ? QString() : QStringLiteral(" ") + f.args);
    // Labels cycle through four rows 19 px apart (top + 16, 35, 54, 73), so the labels of
    // neighbouring spans fall on different rows. The fifth label reuses the first row.
    painter.drawText(QPointF(x0 + 3, area.top() + 16 + 19 * (label_row++ % 4)), label);
  }

  // Clipping is switched off before the axes, because their tick labels lie in the margins outside
  // the area.
  painter.setClipping(false);

  // The axes: minutes on x, seconds (log) on y, with the 2, 5, 10 and 20 s lines.
  painter.setPen(QPen(Qt::black, 1));
  painter.drawRect(area);
  // Gridlines lie inside the 0.05–60 s range. The 2, 5, 10 and 20 s lines are drawn dotted red,
  // and the others light grey.
  for (double s : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0}) {
    const double y = y_of(s);
    const bool mark = s == 2.0 || s == 5.0 || s == 10.0 || s == 20.0;
    painter.setPen(QPen(mark ? QColor(200, 60, 60, 120) : QColor(220, 220, 220), 1,
                        mark ? Qt::DotLine : Qt::SolidLine));
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(0, y - 10, kLeft - 8, 20), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(s) + " s");
  }
  // Minute ticks step so that there are about 15 labels at most. For a 90-minute span the step is
  // 90 / 15 = 6, giving 0, 6, …, 90; spans under 30 minutes tick every minute.
  const int minutes = static_cast<int>(std::ceil(span_ms / 60000.0));
  const int step = std::max(1, minutes / 15);
  for (int m = 0; m <= minutes; m += step) {
    const double x = x_of(start + static_cast<std::int64_t>(m) * 60000);
    // Because of ceil, the last tick can fall past the right edge when the span is not a whole
    // number of minutes; it is then dropped.
    if (x > area.right() + 1) break;
    painter.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() + 5));
    painter.drawText(QRectF(x - 30, area.bottom() + 6, 60, 20), Qt::AlignCenter,
                     QString::number(m));
  }
  painter.drawText(QRectF(area.left(), kHeight - 30, area.width(), 24), Qt::AlignCenter,
                   QStringLiteral("minutes from the start"));
  // Rotates the painter about the left margin's middle so the y title reads bottom to top; restore
  // undoes the transform before the main title.
  painter.save();
  painter.translate(20, area.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-150, -12, 300, 24), Qt::AlignCenter,
                   QStringLiteral("wait: last packet → first screen"));
  painter.restore();
  painter.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 14));
  painter.drawText(
      QRectF(kLeft, 10, area.width(), 36), Qt::AlignLeft | Qt::AlignVCenter,
      QStringLiteral(
          "Waits of a service day: %1 stations × %2 handhelds, %3 minutes, faults %4, seed %5")
          .arg(site.stations)
          .arg(site.handhelds)
          .arg(site.minutes)
          .arg(site.faults)
          .arg(site.seed));
  painter.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 11));

  // The waits, one dot each; a request without a screen sits on the top edge.
  int top_station = site.stations;
  // top_station also counts requests that were never sent (checked before the continue), so their
  // stations still appear in the legend.
  for (const Request& r : files.requests) {
    top_station = std::max(top_station, r.station);
    if (r.last_packet_ms <= 0) continue;
    painter.setPen(Qt::NoPen);
    QColor colour = StationColour(r.station);
    colour.setAlpha(170);
    painter.setBrush(colour);
    // An answered request's dot sits at the time of its first screen, with the wait measured from
    // its last packet. A wait over 60 s or under 50 ms is pinned to the top or bottom edge.
    if (r.first_screen_ms) {
      const double wait_s = static_cast<double>(*r.first_screen_ms - r.last_packet_ms) / 1000.0;
      painter.drawEllipse(QPointF(x_of(*r.first_screen_ms), y_of(wait_s)), 2.5, 2.5);
    } else {
      // A request with no screen is drawn as a square straddling the top edge at the time of its
      // last packet, because it has no wait to plot.
      painter.drawRect(QRectF(x_of(r.last_packet_ms) - 2.5, area.top() - 2.5, 5, 5));
    }
  }

  // The legend: one colour per station.
  for (int s = 1; s <= top_station; ++s) {
    // Legend rows lie 24 px apart from the top of the area, one row for each station up to the
    // highest seen.
    const double y = area.top() + 10 + 24 * (s - 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(StationColour(s));
    painter.drawEllipse(QPointF(area.right() + 24, y), 6, 6);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(area.right() + 38, y + 5), QStringLiteral("station %1").arg(s));
  }
  // The note starts below the last legend row, so its position moves with the number of stations.
  const double note_y = area.top() + 24 * top_station + 30;
  painter.drawText(QRectF(area.right() + 14, note_y, kRight - 20, 120), Qt::TextWordWrap,
                   QStringLiteral("shaded: POS latency and fault periods; dashed: fault events; "
                                  "squares on top: no screen"));
  painter.end();
  return image;
}

}  // namespace servicereport
