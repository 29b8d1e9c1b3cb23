#!/usr/bin/env python3
"""Write a deterministic site of small HTML pages in code page 932.

usage: make_site.py OUTDIR [PAGES]

PAGES pages (default 400) of 2 to 12 KB, in folders of about 25 as a personal
home page from the late 1990s is laid out: a title, paragraphs with breaks and
rules, a list, a small table, entities, a comment. Names end in .htm or
.HTML. Standard library only, seeded, so every machine writes the same bytes.
"""
import os
import random
import sys

WORDS = ("日記", "旅行", "写真", "掲示板", "リンク", "更新", "音楽", "映画", "料理", "猫",
         "パソコン", "インターネット", "ホームページ", "メール", "ゲーム", "ｶﾀｶﾅ", "京都",
         "東京", "週末", "友達", "天気", "電車", "本", "ＣＤ", "ビデオ", "アルバイト")
ENDINGS = ("を更新しました。", "について書きました。", "に行ってきました！", "が好きです。",
           "の話です。", "はお休みです。", "を見ました♪")
ENTITIES = ("&amp;", "&lt;", "&gt;", "&quot;", "&nbsp;", "&copy;")


def sentence(r):
    words = [r.choice(WORDS) for _ in range(r.randint(2, 5))]
    text = "の".join(words) + r.choice(ENDINGS)
    if r.random() < 0.2:
        text += r.choice(ENTITIES)
    return text


def page(r, number):
    title = "%sのページ %d" % (r.choice(WORDS), number)
    lines = ["<HTML>", "<HEAD>", "<TITLE>%s</TITLE>" % title, "</HEAD>", "<BODY>",
             "<!-- 作成日 1998/%02d/%02d -->" % (r.randint(1, 12), r.randint(1, 28)),
             "<H1>%s</H1>" % title, "<HR>"]
    target = r.randint(2000, 12000)
    while sum(len(l.encode("cp932")) + 2 for l in lines) < target:
        kind = r.random()
        if kind < 0.6:
            lines.append("<P>" + "<BR>".join(sentence(r) for _ in range(r.randint(1, 4))))
        elif kind < 0.8:
            lines.append("<UL>")
            lines += ["<LI>" + sentence(r) for _ in range(r.randint(2, 6))]
            lines.append("</UL>")
        elif kind < 0.9:
            lines.append("<TABLE BORDER=1>")
            for _ in range(r.randint(2, 5)):
                cells = "".join("<TD>%s</TD>" % r.choice(WORDS) for _ in range(r.randint(2, 4)))
                lines.append("<TR>%s</TR>" % cells)
            lines.append("</TABLE>")
        else:
            lines.append("<HR>")
    lines += ["<HR>", "<ADDRESS>%s</ADDRESS>" % sentence(r), "</BODY>", "</HTML>"]
    return ("\r\n".join(lines) + "\r\n").encode("cp932")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) == 3 else 400
    r = random.Random(1998)
    for number in range(count):
        folder = os.path.join(out, "section%02d" % (number // 25))
        os.makedirs(folder, exist_ok=True)
        name = "page%03d.%s" % (number, "HTML" if number % 7 == 0 else "htm")
        with open(os.path.join(folder, name), "wb") as f:
            f.write(page(r, number))


if __name__ == "__main__":
    main()
