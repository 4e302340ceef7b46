#!/usr/bin/env python3
"""Writes the SVG sources of the extension's asset catalogue into this folder.

The pictures share one look: soft vertical gradients, rolling hills in the lower third, round
shapes. Streak successes are warm and bright, fails cool and muted, the time-of-day skies follow
the sun. Run it after changing a picture's recipe; the build compiles the SVGs to PNG renditions.
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, w, h, body, defs=""):
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
           f'viewBox="0 0 {w} {h}">\n<defs>\n{defs}</defs>\n{body}</svg>\n')
    with open(os.path.join(HERE, f"{name}.svg"), "w") as f:
        f.write(svg)


def vgrad(gid, stops):
    s = "".join(f'<stop offset="{o}" stop-color="{c}"/>' for o, c in stops)
    return f'<linearGradient id="{gid}" x1="0" y1="0" x2="0" y2="1">{s}</linearGradient>\n'


def rgrad(gid, color, opacity=1.0):
    return (f'<radialGradient id="{gid}"><stop offset="0" stop-color="{color}" '
            f'stop-opacity="{opacity}"/><stop offset="1" stop-color="{color}" '
            f'stop-opacity="0"/></radialGradient>\n')


def hill(w, h, base, amp, phase, color, opacity=1.0):
    pts = []
    for i in range(0, 41):
        x = w * i / 40
        y = h * base - amp * math.sin(phase + i / 40 * math.pi * 1.6)
        pts.append(f"{x:.1f},{y:.1f}")
    return (f'<path d="M0,{h} L{" L".join(pts)} L{w},{h} Z" fill="{color}" '
            f'fill-opacity="{opacity}"/>\n')


S = 170  # the small widget, where the streak shows
# The streak's count and its white message line take the top of the widget, wrapping down to
# about 45% of its height. Above this line, at 55% to leave a margin, the skies stay dark enough
# for white text and carry nothing bright: suns, moons, clouds and confetti sit below it.
BAND = 94


def stars(w, h, n, seed, top=0.75, r=(0.5, 1.3)):
    # Stars behind the text would read as stray specks in it, so those in the band are faint
    # and tinted like the sky; the bright ones are the ones further down.
    rnd = random.Random(seed)
    out = ""
    for _ in range(n):
        x, y = rnd.uniform(4, w - 4), rnd.uniform(4, h * top)
        radius, opacity = rnd.uniform(*r), rnd.uniform(0.5, 1)
        color = "#FFFFFF"
        if y < BAND:
            color, opacity, radius = "#B8C4EA", opacity * 0.45, min(radius, 1.0)
        out += (f'<circle cx="{x:.1f}" cy="{y:.1f}" r="{radius:.2f}" fill="{color}" '
                f'fill-opacity="{opacity:.2f}"/>\n')
    return out


def sparkle(x, y, s, color="#FFFFFF", opacity=0.9):
    return (f'<path d="M{x},{y - s} Q{x},{y} {x + s},{y} Q{x},{y} {x},{y + s} Q{x},{y} '
            f'{x - s},{y} Q{x},{y} {x},{y - s} Z" fill="{color}" fill-opacity="{opacity}"/>\n')


def sun(x, y, r, color, spread=2.0):
    # The halo is kept tight: a wide one would wash out the sky under the message line.
    return (f'<circle cx="{x}" cy="{y}" r="{r * spread:g}" fill="url(#glow)"/>\n'
            f'<circle cx="{x}" cy="{y}" r="{r}" fill="{color}"/>\n')


def moon(x, y, r):
    # A crescent: the full disc with a second, offset disc masked out, so the sky shows through.
    return (f'<circle cx="{x}" cy="{y}" r="{r * 2.6:g}" fill="url(#glow)"/>\n'
            f'<mask id="crescent"><rect x="0" y="0" width="400" height="400" fill="#FFFFFF"/>'
            f'<circle cx="{x + r * 0.45:g}" cy="{y - r * 0.3:g}" r="{r * 0.9:g}" fill="#000000"/>'
            f'</mask>\n'
            f'<circle cx="{x}" cy="{y}" r="{r}" fill="#F4F1E1" mask="url(#crescent)"/>\n')


def streak(name, sky, hills, extra="", glow="#FFFFFF", glow_opacity=0.45, front="", defs=""):
    # `extra` is the sky's scenery, behind the hills; `front` is drawn over them (falling rain).
    defs = vgrad("sky", sky) + rgrad("glow", glow, glow_opacity) + defs
    body = f'<rect width="{S}" height="{S}" fill="url(#sky)"/>\n' + extra
    for base, amp, phase, color, op in hills:
        body += hill(S, S, base, amp, phase, color, op)
    write(name, S, S, body + front, defs)


def streak_pictures():
    # Kept streaks: warm and bright, each with its own small celebration. The warmth deepens
    # towards the top, where the text is, and brightens towards the horizon.
    confetti = "".join(
        f'<rect x="{x}" y="{y}" width="5" height="2.4" rx="1.2" fill="{c}" '
        f'transform="rotate({a} {x} {y})"/>\n'
        for x, y, c, a in [(24, 104, "#FFE29A", 30), (146, 100, "#FFFFFF", -20),
                           (124, 114, "#FFD36E", 60), (44, 120, "#FFFFFF", -45),
                           (10, 118, "#FFF1C9", 10), (158, 118, "#FFE29A", 75),
                           (60, 100, "#FFF1C9", -15)])
    streak("streakBg_success1", [(0, "#C9481F"), (0.55, "#E06A2E"), (0.8, "#FFB25B"),
                                 (1, "#FFD78A")],
           [(0.80, 10, 0.3, "#F2994A", 1), (0.90, 8, 2.0, "#E0743A", 1)],
           sun(85, 128, 20, "#FFF3C4") + confetti, glow="#FFF6D5")
    # The rings spread from the horizon and fade out before they reach the text.
    fade = (f'<linearGradient id="fadeUp" gradientUnits="userSpaceOnUse" x1="0" y1="{BAND}" '
            'x2="0" y2="128"><stop offset="0" stop-color="#000000"/>'
            '<stop offset="1" stop-color="#FFFFFF"/></linearGradient>\n'
            f'<mask id="belowText"><rect width="{S}" height="{S}" fill="url(#fadeUp)"/></mask>\n')
    rings = ('<g mask="url(#belowText)">' + "".join(
        f'<circle cx="85" cy="150" r="{r}" fill="none" stroke="#FFFFFF" '
        f'stroke-opacity="{0.26 - r / 1200:.2f}" stroke-width="6"/>'
        for r in (26, 48, 70, 92, 114)) + '</g>\n')
    streak("streakBg_success2", [(0, "#C93D5E"), (0.55, "#E2604F"), (0.8, "#FF8A65"),
                                 (1, "#FFC27A")],
           [(0.86, 9, 1.2, "#E8625A", 1), (0.94, 6, 3.1, "#D94C4C", 1)], rings, defs=fade)
    spark = "".join(sparkle(x, y, s) for x, y, s in
                    [(28, 108, 7), (142, 106, 9), (112, 122, 5), (58, 126, 4), (154, 128, 4),
                     (84, 104, 4)])
    streak("streakBg_success3", [(0, "#9E3A70"), (0.55, "#D9544E"), (1, "#FFA24C")],
           [(0.84, 12, 0.8, "#C84E5E", 1), (0.93, 7, 2.6, "#A63D5A", 1)], spark)
    peaks = ('<path d="M-10,160 L45,110 L70,130 L104,98 L180,160 Z" fill="#F2B441"/>\n'
             '<path d="M95,106.5 L104,98 L113,105.3 L108,104 L104,108 L100,104 Z" '
             'fill="#FFF6DD"/>\n'
             '<path d="M37,117.3 L45,110 L53,116.4 L49,115 L45,119 L41,115 Z" fill="#FFF6DD"/>\n')
    streak("streakBg_success4", [(0, "#C2611F"), (0.55, "#C8742A"), (0.8, "#F8B84E"),
                                 (1, "#FFE08A")],
           [(0.90, 6, 1.5, "#D9902E", 1)], sun(142, 110, 11, "#FFF7D6") + peaks,
           glow="#FFF6D5")
    leaves = "".join(
        f'<path d="M{x},{y} q{8 * s:g},{-10 * s:g} {16 * s:g},0 q{-8 * s:g},{10 * s:g} '
        f'{-16 * s:g},0 Z" fill="#FFFFFF" fill-opacity="0.28" transform="rotate({a} {x} {y})"/>\n'
        for x, y, s, a in [(116, 104, 1.2, 20), (146, 120, 1.0, -30), (88, 122, 0.8, -10),
                           (64, 104, 0.7, 40)])
    streak("streakBg_success5", [(0, "#B5621E"), (0.55, "#C87A22"), (0.8, "#EEC052"),
                                 (1, "#9BD37A")],
           [(0.82, 11, 0.5, "#7CC26A", 1), (0.92, 7, 2.4, "#5FAE5C", 1)],
           sun(36, 116, 14, "#FFF3C4") + leaves, glow="#FFF6D5")

    # Lost streaks: cool, muted, a little rainy; still calm rather than gloomy. The clouds hang
    # low, under the text, and the rain falls from them in front of the hills.
    def rain(seed, x0, x1, y0, y1, n):
        rnd = random.Random(seed)
        return "".join(
            f'<line x1="{x:.1f}" y1="{y:.1f}" x2="{x - 3:.1f}" y2="{y + 9:.1f}" stroke="#DDE6F0" '
            f'stroke-opacity="0.45" stroke-width="1.4" stroke-linecap="round"/>\n'
            for x, y in ((rnd.uniform(x0, x1), rnd.uniform(y0, y1)) for _ in range(n)))

    def cloud(x, y, s, color, op=1.0):
        # One see-through shape: the puffs are solid and the group is faded as a whole, so
        # their overlaps do not show as seams.
        return (f'<g fill="{color}" opacity="{op}"><circle cx="{x}" cy="{y}" r="{12 * s:g}"/>'
                f'<circle cx="{x + 14 * s:g}" cy="{y - 6 * s:g}" r="{15 * s:g}"/>'
                f'<circle cx="{x + 30 * s:g}" cy="{y}" r="{11 * s:g}"/>'
                f'<rect x="{x}" y="{y}" width="{30 * s:g}" height="{11 * s:g}"/></g>\n')

    streak("streakBg_fail1", [(0, "#46556E"), (0.6, "#6F7F99"), (1, "#9AA7BB")],
           [(0.86, 8, 0.9, "#5C6B84", 1), (0.94, 6, 2.8, "#4D5A70", 1)],
           cloud(64, 119, 1.1, "#C3CCD9", 0.7), front=rain(1, 62, 104, 134, 158, 12))
    streak("streakBg_fail2", [(0, "#3E4A66"), (0.55, "#5E6A8C"), (1, "#8C93AE")],
           [(0.84, 10, 1.8, "#535E7D", 1), (0.93, 7, 0.4, "#444E6A", 1)],
           moon(128, 110, 11) + cloud(20, 120, 1.0, "#B7BED2", 0.55))
    # A snuffed-out flame: an ember on the ground and two threads of smoke, fading as they rise.
    wisp = ('<linearGradient id="wisp" gradientUnits="userSpaceOnUse" x1="0" y1="96" x2="0" '
            'y2="122"><stop offset="0" stop-color="#E4E8EF" stop-opacity="0"/>'
            '<stop offset="1" stop-color="#E4E8EF" stop-opacity="1"/></linearGradient>\n')
    smoke = "".join(f'<path d="M{85 + d},134 c-7,-9 7,-14 0,-22 c-6,-7 4,-12 1,-16" fill="none" '
                    f'stroke="url(#wisp)" stroke-opacity="{op}" stroke-width="3" '
                    f'stroke-linecap="round"/>\n'
                    for d, op in ((-6, 0.6), (6, 0.4)))
    streak("streakBg_fail3", [(0, "#4B4F63"), (0.6, "#6E7186"), (1, "#9799A8")],
           [(0.85, 9, 1.1, "#5B5E72", 1), (0.94, 6, 2.2, "#4A4D5F", 1)],
           smoke + '<ellipse cx="85" cy="136" rx="14" ry="4" fill="#3A3C4A" fill-opacity="0.6"/>\n',
           defs=wisp)
    streak("streakBg_fail4", [(0, "#3D5566"), (0.6, "#5F7C8C"), (1, "#8FA6B0")],
           [(0.83, 10, 2.4, "#557080", 1), (0.93, 7, 1.0, "#465E6C", 1)],
           cloud(96, 120, 1.1, "#C9D4DB", 0.6) + cloud(14, 124, 0.85, "#C9D4DB", 0.45),
           front=rain(4, 94, 134, 134, 158, 9) + rain(5, 14, 42, 134, 158, 5))

    # The day's skies, from first light to the small hours; the sun and moon move with them,
    # low over the hills so that the message line keeps a clear sky behind it.
    skies = {
        "dawn": ([(0, "#2E3A6E"), (0.55, "#8E6AA8"), (1, "#F7A38B")],
                 sun(120, 130, 13, "#FFD7A8") + stars(S, S, 8, 3, top=0.35),
                 "#6C5A8E", "#54477A", "#FFD7B0"),
        "morning": ([(0, "#3673BE"), (0.55, "#4A89CC"), (0.8, "#9CCBEA"), (1, "#FFE3A6")],
                    sun(38, 116, 14, "#FFF4CF"), "#7FB28A", "#5E9A73", "#FFFFFF"),
        "midday": ([(0, "#1F6FC9"), (0.55, "#3487D6"), (0.8, "#6DB5EC"), (1, "#A8DBF5")],
                   sun(128, 114, 14, "#FFFBE6"), "#6DB07A", "#4F9860", "#FFFFFF"),
        "afternoon": ([(0, "#2D70BA"), (0.55, "#4A8CCB"), (0.8, "#9CC3DC"), (1, "#F3DCA2")],
                      sun(136, 116, 14, "#FFF2C2"), "#84AC74", "#6A955E", "#FFFFFF"),
        "lateAfternoon": ([(0, "#3A6FB0"), (0.3, "#6C78A6"), (0.55, "#BE7C4E"),
                           (0.8, "#E8AC5E"), (1, "#F6C979")],
                          sun(128, 120, 15, "#FFE7A8"), "#A88A5C", "#8A7049", "#FFE9B8"),
        "evening": ([(0, "#5B5FA8"), (0.55, "#C0605A"), (0.8, "#EE9468"), (1, "#F7B26A")],
                    sun(110, 126, 16, "#FFD08A"), "#8E5E6E", "#6F4A5E", "#FFD9A8"),
        "dusk": ([(0, "#2C2F66"), (0.55, "#8A4F86"), (1, "#E77F5C")],
                 sun(58, 136, 15, "#FFB27A") + stars(S, S, 10, 5, top=0.4),
                 "#5A3D66", "#432E55", "#FFB890"),
        "night": ([(0, "#101A3C"), (0.6, "#233266"), (1, "#3B4A82")],
                  moon(126, 112, 12) + stars(S, S, 30, 7), "#1E2A52", "#152043", "#E8EEFF"),
        "lateNight": ([(0, "#070B1E"), (0.6, "#121A3A"), (1, "#1E2850")],
                      moon(40, 110, 10) + stars(S, S, 46, 11, r=(0.4, 1.1)),
                      "#141B38", "#0D132B", "#DDE5FF"),
    }
    for key, (sky, extra, far, near, glow) in skies.items():
        streak(f"streakBg_{key}", sky,
               [(0.84, 9, 0.7, far, 1), (0.93, 7, 2.5, near, 1)], extra, glow=glow)


def flames():
    def flame(name, outer, mid, inner, opacity=1.0, wisp=""):
        defs = (vgrad("outer", outer) + vgrad("mid", mid))
        body = (f'<g fill-opacity="{opacity}">'
                '<path d="M16,1 C19,9 29,14 29,25 C29,33.5 23,39 16,39 C9,39 3,33.5 3,25 '
                'C3,18 7,14 9,9 C10,13 12,15 13.5,15.5 C13,10 14,5 16,1 Z" fill="url(#outer)"/>'
                '<path d="M16,15 C18,20 23,23 23,29 C23,34 20,37 16,37 C12,37 9,34 9,29 '
                'C9,25 11,23 12.5,20 C13.5,22.5 14.5,23.5 15.5,24 C15,21 15,18 16,15 Z" '
                'fill="url(#mid)"/>'
                f'<ellipse cx="16" cy="32" rx="3.6" ry="4.2" fill="{inner}"/></g>\n' + wisp)
        write(name, 32, 40, body, defs)

    flame("flame", [(0, "#FF8A3D"), (1, "#F2412B")], [(0, "#FFC94A"), (1, "#FF8A2A")], "#FFF4C2")
    # The last hours of a day not yet kept: the same flame burning low and greyed, with smoke.
    wisp = ('<path d="M22,6 c-3,-3 2,-5 -1,-8" fill="none" stroke="#C9CDD6" stroke-width="1.4" '
            'stroke-linecap="round" stroke-opacity="0.8"/>\n')
    flame("flameEnd", [(0, "#C98A6A"), (1, "#9C5B4E")], [(0, "#E0B87A"), (1, "#C98A5A")],
          "#F1E3C8", opacity=0.85, wisp=wisp)


def affirmations():
    W, H = 364, 170  # the medium widget

    def card(name, top, bottom, blob1, blob2, accent):
        defs = vgrad("bg", [(0, top), (1, bottom)])
        body = (f'<rect width="{W}" height="{H}" fill="url(#bg)"/>\n'
                f'<path d="M-20,-10 C60,-20 110,30 80,70 C50,110 -10,90 -30,60 Z" fill="{blob1}" '
                f'fill-opacity="0.55"/>\n'
                f'<path d="M384,180 C300,190 250,140 285,105 C320,70 370,90 395,120 Z" fill="{blob2}" '
                f'fill-opacity="0.55"/>\n'
                f'<circle cx="322" cy="34" r="9" fill="{accent}" fill-opacity="0.35"/>\n'
                f'<circle cx="342" cy="56" r="4" fill="{accent}" fill-opacity="0.3"/>\n'
                f'<circle cx="36" cy="140" r="6" fill="{accent}" fill-opacity="0.3"/>\n')
        write(name, W, H, body, defs)

    card("affirmationRed", "#FDEBEA", "#F9D6D3", "#F6C3BE", "#F3B4AE", "#E0645C")
    card("affirmationYellow", "#FFF6E0", "#FCE7B8", "#FBDFA0", "#F8D283", "#E9A23B")
    card("affirmationBlue", "#E8F4FB", "#D2E9F6", "#BFDDF0", "#A9D0EA", "#3C8DBF")


def moods():
    def face(name, fill, ring, eyes, mouth, extra=""):
        body = (f'<circle cx="20" cy="20" r="18.5" fill="{fill}" stroke="{ring}" stroke-width="1.5"/>\n'
                f'{eyes}{mouth}{extra}')
        write(name, 40, 40, body)

    ink = "#3D2B1F"
    dots = (f'<circle cx="14" cy="16.5" r="2.1" fill="{ink}"/>'
            f'<circle cx="26" cy="16.5" r="2.1" fill="{ink}"/>\n')
    smile_eyes = (f'<path d="M11,17 q3,-3.5 6,0" fill="none" stroke="{ink}" stroke-width="2" '
                  f'stroke-linecap="round"/><path d="M23,17 q3,-3.5 6,0" fill="none" stroke="{ink}" '
                  f'stroke-width="2" stroke-linecap="round"/>\n')
    sad_brows = (f'<path d="M10.5,12 l5,-2" stroke="{ink}" stroke-width="1.6" stroke-linecap="round"/>'
                 f'<path d="M29.5,12 l-5,-2" stroke="{ink}" stroke-width="1.6" stroke-linecap="round"/>\n')

    def mouth(d, fill="none"):
        return (f'<path d="{d}" fill="{fill}" stroke="{ink}" stroke-width="2" '
                f'stroke-linecap="round" stroke-linejoin="round"/>\n')

    face("veryBad", "#B9A6E8", "#8E78D0", dots, mouth("M13,29 q7,-7 14,0"),
         sad_brows + '<path d="M12.5,20 q-1.6,3 0,4.2 q1.6,-1.2 0,-4.2 Z" fill="#5AA9E6"/>\n')
    face("bad", "#8FC3EC", "#5E9FD6", dots, mouth("M14,28 q6,-4 12,0"))
    face("neutral", "#F7D774", "#E2B94A", dots, mouth("M14,26.5 h12"))
    face("well", "#A9DB8E", "#7DBE63", dots, mouth("M13.5,24.5 q6.5,5.5 13,0"))
    face("veryWell", "#FFB26B", "#F08C3C", smile_eyes,
         mouth("M12,23 q8,10 16,0 Z", fill="#FFFFFF"),
         '<circle cx="10" cy="23" r="2.4" fill="#FF7F6B" fill-opacity="0.45"/>'
         '<circle cx="30" cy="23" r="2.4" fill="#FF7F6B" fill-opacity="0.45"/>\n')

    def empty(name, stroke, fill, dot):
        body = (f'<circle cx="20" cy="20" r="18" fill="{fill}" stroke="{stroke}" stroke-width="1.6" '
                f'stroke-dasharray="3.2 3.2"/>\n'
                f'<circle cx="20" cy="20" r="2.2" fill="{dot}"/>\n')
        write(name, 40, 40, body)

    empty("emptyDay", "#C9B8A3", "#F1EAE1", "#C9B8A3")
    empty("emptyDayDark", "#5E6E76", "#2E3A40", "#5E6E76")


if __name__ == "__main__":
    streak_pictures()
    flames()
    affirmations()
    moods()
