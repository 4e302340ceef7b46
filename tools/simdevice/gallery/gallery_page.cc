/*
 * Turns the drawn results into the gallery's two outputs: galleryJson builds the machine-readable
 * summary, and galleryPage writes one HTML page with the stylesheet and filter script inlined. The
 * page makes two passes over the results. The first collects widget kinds, appearances, locales
 * and devices in first-seen order for the navigation links and filter checkboxes. The second
 * writes a section per kind, an article per state and a figure per picture. Each figure's data
 * attributes are what the inline script matches against the checked filters. A picture is flagged
 * when it has findings or an error.
 */
#include "gallery/gallery_page.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "gallery/html_text.h"

namespace simdevice::gallery {
namespace {

using foundation::Json;

// Rounds to one decimal and prints with %g, so whole values lose their fraction: 12.345 gives
// "12.3" and 155.0 gives "155".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", std::round(value * 10) / 10);
  return text;
}

// A zero or negative whole gives "0%" instead of dividing by it. Otherwise 30 of 155 gives
// 19.354…, which rounds to "19.4%".
std::string percent(double part, double whole) {
  return whole > 0 ? number(part / whole * 100) + "%" : "0%";
}

// One line per view of the dump: its kind, frame and what it shows.
void outline(const Json& node, int depth, std::string& out) {
  // Values that are not objects, including non-object entries in a children list, add nothing.
  // Each level of depth indents two more spaces.
  if (!node.is_object()) return;
  // A missing frame or frame field prints as 0, and a missing kind as "?".
  const Json frame = node.value("frame", Json::object());
  out += std::string(depth * 2, ' ') + node.value("kind", "?") + " (" +
         number(frame.value("x", 0.0)) + ", " + number(frame.value("y", 0.0)) + ") " +
         number(frame.value("width", 0.0)) + "\u00d7" + number(frame.value("height", 0.0));
  if (auto t = node.find("text"); t != node.end() && t->is_string()) {
    out += " \u201c" + t->get<std::string>() + "\u201d";
  }
  if (auto n = node.find("name"); n != node.end() && n->is_string()) {
    out += " " + n->get<std::string>();
  }
  // A node with both destination and url shows both, each after its own arrow.
  for (const char* link : {"destination", "url"}) {
    if (auto u = node.find(link); u != node.end() && u->is_string()) {
      out += " \u2192 " + u->get<std::string>();
    }
  }
  if (node.value("truncated", false)) out += "  [cut]";
  out += "\n";
  // Children are listed depth first right under their parent, one level deeper.
  if (auto c = node.find("children"); c != node.end() && c->is_array()) {
    for (const Json& child : *c) outline(child, depth + 1, out);
  }
}

// Inlined into the head so the page needs no other file. The page colours follow the viewer's
// colour scheme, but each figure's background follows its picture's own appearance class, so a
// dark picture sits on a dark frame even on a light page.
const char* kStyle = R"css(
:root { color-scheme: light dark; font-family: system-ui, sans-serif;
        --bg: #f4f1ec; --panel: #fff; --head: #fffdf9; --text: #222; --muted: #555;
        --line: #ddd; --link: #0645ad; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #121316; --panel: #1c1e22; --head: #17191c; --text: #e6e6e6; --muted: #a3a7ad;
          --line: #33363b; --link: #9cc3ff; }
}
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--text); }
a { color: var(--link); }
header { position: sticky; top: 0; z-index: 2; background: var(--head);
         border-bottom: 1px solid var(--line); padding: 12px 24px; }
h1 { margin: 0 0 4px; font-size: 22px; }
header p { margin: 0 0 8px; color: var(--muted); }
nav { display: flex; flex-wrap: wrap; gap: 4px 14px; }
#filters { display: flex; flex-wrap: wrap; gap: 6px 18px; font-size: 14px; }
#filters fieldset { border: none; margin: 0; padding: 0; }
main { padding: 8px 24px 48px; }
section.widget > h2 { margin: 28px 0 4px; font-size: 20px; }
article.state { background: var(--panel); border-radius: 10px; margin: 14px 0; padding: 12px 16px;
                box-shadow: 0 1px 2px rgba(0,0,0,.08); }
article.state h3 { margin: 0; font-size: 16px; }
article.state .note { margin: 2px 0 8px; color: var(--muted); font-size: 14px; }
/* Pictures at their size, as many to a row as fit; narrower than one, it is drawn smaller. */
.shots { display: flex; flex-wrap: wrap; gap: 12px; align-items: flex-start; }
figure.shot { margin: 0; padding: 8px; border-radius: 8px; font-size: 12px; max-width: 100%; }
figure.shot.light { background: #e9e4dc; color: #222; }
figure.shot.dark { background: #111418; color: #ddd; }
figure.shot.light a { color: #0645ad; }
figure.shot.dark a { color: #9cc3ff; }
figure.shot.flagged { outline: 3px solid #d0021b; }
.picture { position: relative; max-width: 100%; }
.picture img { display: block; width: 100%; height: auto; }
.mark { position: absolute; border: 2px solid #ff1f3d; background: rgba(255, 31, 61, .18);
        pointer-events: none; }
figcaption { margin-top: 4px; overflow-wrap: anywhere; }
ul.findings { margin: 4px 0 0; padding-left: 18px; color: #d0021b; font-weight: 600;
              max-width: 340px; overflow-wrap: anywhere; }
figure.shot.dark ul.findings { color: #ff7a8a; }
.error { color: #d0021b; font-weight: 600; max-width: 340px; overflow-wrap: anywhere; }
details pre { max-height: 320px; max-width: min(420px, 100%); overflow: auto; font-size: 11px;
              background: rgba(127,127,127,.12); padding: 6px; }
.hidden { display: none !important; }
@media (max-width: 600px) {
  header { position: static; padding: 12px; }
  main { padding: 8px 8px 32px; }
  article.state { padding: 10px 8px; }
  figure.shot { padding: 6px; }
}
)css";

// Hides the variants and states that the filters leave out.
const char* kScript = R"js(
(function () {
  const form = document.getElementById('filters');
  function apply() {
    const on = name => new Set([...form.querySelectorAll('input[name="' + name + '"]:checked')]
                                .map(i => i.value));
    const appearances = on('appearance'), locales = on('locale'), devices = on('device');
    const onlyFindings = form.querySelector('#only-findings').checked;
    document.querySelectorAll('figure.shot').forEach(f => {
      const shown = appearances.has(f.dataset.appearance) && locales.has(f.dataset.locale) &&
                    devices.has(f.dataset.device) &&
                    (!onlyFindings || f.classList.contains('flagged'));
      f.classList.toggle('hidden', !shown);
    });
    document.querySelectorAll('article.state').forEach(a => {
      a.classList.toggle('hidden', !a.querySelector('figure.shot:not(.hidden)'));
    });
    // A widget with nothing left to show goes with its heading and its link.
    document.querySelectorAll('section.widget').forEach(s => {
      const empty = !s.querySelector('article.state:not(.hidden)');
      s.classList.toggle('hidden', empty);
      const link = document.querySelector('nav a[href="#' + s.id + '"]');
      if (link) link.classList.toggle('hidden', empty);
    });
  }
  form.addEventListener('change', apply);
  apply();
})();
)js";

// Writes one figure. Its appearance, locale and device attributes must carry exactly the values
// the filter checkboxes use, because the script compares them as text.
void figure(const State& state, const Picture& p, std::ostringstream& html) {
  const Variant& v = *p.variant;
  // Same test as the page's flagged count, so the red outline and the header number agree.
  const bool flagged = !p.findings.empty() || !p.error.empty();
  html << "<figure class=\"shot " << v.appearance << (flagged ? " flagged" : "")
       << "\" data-appearance=\"" << v.appearance << "\" data-locale=\"" << v.locale
       << "\" data-device=\"" << v.device << "\" data-png=\"" << htmlEscaped(p.png) << "\">\n";
  // A picture that failed shows only its error in place of the image. A picture with findings but
  // no error still shows its image.
  if (!p.error.empty()) {
    html << "<p class=\"error\">not drawn: " << htmlEscaped(p.error) << "</p>\n";
  } else {
    // The wrapper is fixed at the picture's width in points with a matching aspect ratio. The
    // image, at scale times that many pixels, therefore displays at point size and shrinks in
    // proportion when the row is narrower, and the percentage-placed marks stay over the right
    // spot.
    html << "<div class=\"picture\" style=\"width:" << number(p.width)
         << "px;aspect-ratio:" << number(p.width) << " / " << number(p.height) << "\"><img src=\""
         << htmlEscaped(p.png) << "\" width=\"" << number(p.width) << "\" height=\""
         << number(p.height) << "\" loading=\"lazy\" alt=\""
         << htmlEscaped(std::string(state.title) + ", " + pictureName(state, v)) << "\">";
    // Each finding's frame, given in points, becomes percentages of the picture's size. A frame at
    // x 30 in a 155-point-wide widget sits at left 19.4%.
    for (const Finding& f : p.findings) {
      html << "<div class=\"mark\" title=\"" << htmlEscaped(f.describe())
           << "\" style=\"left:" << percent(f.x, p.width) << ";top:" << percent(f.y, p.height)
           << ";width:" << percent(f.width, p.width) << ";height:" << percent(f.height, p.height)
           << "\"></div>";
    }
    html << "</div>\n";
  }
  html << "<figcaption>" << v.locale << " \u00b7 " << v.appearance << " \u00b7 " << v.deviceLabel
       << " (" << v.device << ")";
  // The dump link is offered only for a picture that was drawn and has a layout path.
  if (!p.layout.empty() && p.error.empty()) {
    html << " \u00b7 <a href=\"" << htmlEscaped(p.layout) << "\">layout dump</a>";
  }
  html << "</figcaption>\n";
  if (!p.findings.empty()) {
    html << "<ul class=\"findings\">";
    for (const Finding& f : p.findings) html << "<li>" << htmlEscaped(f.describe()) << "</li>";
    html << "</ul>\n";
  }
  // Any object dump gets an outline starting at its root. A dump without a root still yields one
  // line, "? (0, 0) 0×0", for the empty node.
  if (p.dump.is_object()) {
    std::string lines;
    outline(p.dump.value("root", Json::object()), 0, lines);
    html << "<details class=\"outline\"><summary>layout</summary><pre>" << htmlEscaped(lines)
         << "</pre></details>\n";
  }
  html << "</figure>\n";
}

// One checkbox per value, all checked at first, so every figure shows until the reader unchecks
// one.
void checkboxes(std::string_view name, const std::vector<std::string>& values,
                std::ostringstream& html) {
  html << "<fieldset><strong>" << name << ":</strong> ";
  for (const auto& value : values) {
    html << "<label><input type=\"checkbox\" name=\"" << name << "\" value=\"" << htmlEscaped(value)
         << "\" checked> " << htmlEscaped(value) << "</label> ";
  }
  html << "</fieldset>\n";
}

}  // namespace

// Mirrors the page's content in JSON, with png and layout null for a failed picture. withFindings
// counts only pictures with findings, unlike the page's flagged count, which also counts pictures
// with an error.
Json galleryJson(const std::vector<StateResult>& results) {
  Json states = Json::array();
  size_t pictures = 0, flagged = 0, failed = 0;
  for (const StateResult& r : results) {
    Json shots = Json::array();
    for (const Picture& p : r.pictures) {
      Json findings = Json::array();
      for (const Finding& f : p.findings) findings.push_back(f.toJson());
      shots.push_back(Json{{"appearance", p.variant->appearance},
                           {"locale", p.variant->locale},
                           {"device", p.variant->device},
                           {"png", p.error.empty() ? Json(p.png) : Json(nullptr)},
                           {"layout", p.error.empty() ? Json(p.layout) : Json(nullptr)},
                           {"size", {{"width", p.width}, {"height", p.height}}},
                           {"scale", p.scale},
                           {"entry", p.entry},
                           {"findings", findings},
                           {"error", p.error.empty() ? Json(nullptr) : Json(p.error)}});
      ++pictures;
      if (!p.findings.empty()) ++flagged;
      if (!p.error.empty()) ++failed;
    }
    states.push_back(Json{{"id", r.state->id},
                          {"kind", r.state->kind},
                          {"title", r.state->title},
                          {"note", r.state->note},
                          {"pictures", shots}});
  }
  // The totals sit at the top level so tools can check them without walking the states.
  return Json{{"day", kDay},          {"timeZone", kTimeZone},
              {"pictures", pictures}, {"withFindings", flagged},
              {"failed", failed},     {"states", states}};
}

std::string galleryPage(const std::vector<StateResult>& results) {
  std::vector<std::string> kinds, appearances, locales, devices;
  // A linear scan keeps each value once, in the order it first appears in the results.
  auto remember = [](std::vector<std::string>& list, std::string_view value) {
    for (const auto& v : list) {
      if (v == value) return;
    }
    list.emplace_back(value);
  };
  size_t pictures = 0, flagged = 0;
  for (const StateResult& r : results) {
    remember(kinds, r.state->kind);
    for (const Picture& p : r.pictures) {
      remember(appearances, p.variant->appearance);
      remember(locales, p.variant->locale);
      remember(devices, p.variant->device);
      ++pictures;
      if (!p.findings.empty() || !p.error.empty()) ++flagged;
    }
  }

  std::ostringstream html;
  html << "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
       << "<title>Calmora widgets: gallery</title>\n<style>" << kStyle << "</style>\n</head>\n"
       << "<body>\n<header>\n<h1>Calmora widgets: every state</h1>\n<p>" << results.size()
       << " states, " << pictures << " pictures, <span id=\"flagged-count\">" << flagged
       << "</span> with cut text, overflowing views or no picture (marked in red). Drawn on "
       << kDay << " in " << kTimeZone << ".</p>\n<nav>";
  // Each link targets the section whose id is the same escaped kind. The script finds links by
  // that href to hide them together with an emptied section.
  for (const auto& kind : kinds) {
    html << "<a href=\"#" << htmlEscaped(kind) << "\">" << htmlEscaped(kind) << "</a>";
  }
  html << "</nav>\n<form id=\"filters\">\n";
  checkboxes("appearance", appearances, html);
  checkboxes("locale", locales, html);
  checkboxes("device", devices, html);
  html << "<label><input type=\"checkbox\" id=\"only-findings\"> only pictures with findings"
       << "</label>\n</form>\n</header>\n<main>\n";

  // Results are scanned once per kind, so states keep their result order within each widget even
  // when the results interleave kinds.
  for (const auto& kind : kinds) {
    html << "<section class=\"widget\" id=\"" << htmlEscaped(kind) << "\">\n<h2>"
         << htmlEscaped(kind) << "</h2>\n";
    for (const StateResult& r : results) {
      if (r.state->kind != kind) continue;
      html << "<article class=\"state\" id=\"" << r.state->id << "\" data-state=\"" << r.state->id
           << "\">\n<h3>" << htmlEscaped(r.state->title) << "</h3>\n<p class=\"note\">"
           << htmlEscaped(r.state->note) << "</p>\n";
      // Shows the entry of the first picture that was drawn, once per state. If every picture
      // failed, the state has no entry block.
      for (const Picture& p : r.pictures) {
        if (p.error.empty()) {
          html << "<details class=\"entry\"><summary>entry (" << p.variant->locale << ", "
               << p.variant->appearance << ")</summary><pre>" << htmlEscaped(p.entry.dump(2))
               << "</pre></details>\n";
          break;
        }
      }
      html << "<div class=\"shots\">\n";
      for (const Picture& p : r.pictures) figure(*r.state, p, html);
      html << "</div>\n</article>\n";
    }
    html << "</section>\n";
  }
  // The script comes last, after the form and figures exist, because it looks them up at once and
  // applies the filters immediately.
  html << "</main>\n<script>" << kScript << "</script>\n</body>\n</html>\n";
  return html.str();
}

}  // namespace simdevice::gallery
