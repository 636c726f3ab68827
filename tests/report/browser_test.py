#!/usr/bin/env python3
"""Reports of stand-in crawls opened in headless Chromium: counts, rows, sorting, search, trees,
groups, hostile keywords shown as typed with nothing of theirs running, no console error and no
request."""
import csv
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium import Chromium  # noqa: E402
from standin import Standin  # noqa: E402

CLI, STANDIN = sys.argv[1], sys.argv[2]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, file=sys.stderr)


def run(args, env=None):
    r = subprocess.run([CLI] + args, capture_output=True, env=env, timeout=60)
    check(r.returncode == 0, f"{args[:1]}: {r.stderr!r}")
    return r


def page_url(path):
    return "file://" + os.path.abspath(path)


# Page queries, run inside the page through the DevTools protocol.
FACTS = """Object.fromEntries([...document.querySelectorAll('.fact')].map(
    f => [f.dataset.key, f.querySelector('dd').textContent]))"""
SHOWN = "Number(document.getElementById('table-count').dataset.shown)"
VISIBLE = """[...document.querySelectorAll('.rows .row:not([hidden])')].map(
    r => [...r.children].map(c => c.textContent))"""


def search(browser, text):
    browser.evaluate(f"""(() => {{ const s = document.getElementById('search');
        s.value = {json.dumps(text)}; s.dispatchEvent(new Event('input')); }})()""")
    time.sleep(0.3)  # the box waits for typing to pause


def check_clean(browser, path, label):
    problems = browser.problems(page_url(path))
    check(not problems, f"{label}: {problems}")
    check(browser.evaluate("performance.getEntriesByType('resource').length") == 0,
          f"{label}: the page loaded resources")


with tempfile.TemporaryDirectory() as work, Standin(STANDIN) as standin, Chromium() as browser:
    env = dict(os.environ, http_proxy=f"http://127.0.0.1:{standin.port}", no_proxy="")
    p = lambda name: os.path.join(work, name)  # noqa: E731

    # 1. A crawl with provenance, from two sources, so each keyword has a consensus of 2.
    crawl = ["crawl", "--delay", "0", "--depth", "2", "--quiet", "手机", "电脑"]
    run(crawl + ["--format", "csv", "--output", p("related.csv")], env)
    run(crawl + ["--format", "jsonl", "--source",
                 "suggest:http://standin/suggest/utf8?q={searchTerms}",
                 "--output", p("suggest.jsonl")], env)
    # A crawl's failed list: GBK lines, whatever they look like.
    with open(p("related.csv.failed"), "wb") as f:
        f.write("{{坏词}}\ttimed out\r\na,keyword\tHTTP 503\r\n".encode("gbk"))
    run(["report", p("related.csv"), p("suggest.jsonl"), "--failed", p("related.csv.failed"),
         "--output", p("crawl.html")])
    with open(p("related.csv"), encoding="utf-8-sig", newline="") as f:
        records = list(csv.DictReader(f))
    keywords = [r["keyword"] for r in records]
    browser.open(p("crawl.html"))
    facts = browser.evaluate(FACTS)
    check(facts.get("keywords") == str(2 * len(records)), f"keywords fact {facts}")
    check(facts.get("distinct") == str(len(set(keywords))), f"distinct fact {facts}")
    check(facts.get("seeds") == "2" and facts.get("levels") == "2" and facts.get("sources") == "2"
          and facts.get("failed") == "2", f"facts {facts}")
    failed = browser.evaluate("""[...document.querySelectorAll('.failed-list li')].map(
        l => [...l.children].map(c => c.textContent))""")
    check(failed == [["{{坏词}}", "timed out"], ["a,keyword", "HTTP 503"]], f"failed {failed}")
    check(browser.evaluate(SHOWN) == 2 * len(records), "every row is in the table")
    rows = browser.evaluate(VISIBLE)
    check(len(rows) < 100, f"only the rows in view are drawn: {len(rows)}")
    check([r[0] for r in rows[:5]] == keywords[:5], f"first rows {rows[:5]}")
    check(rows[0][1:5] == [records[0]["parent"], records[0]["seed"], "1", "related"],
          f"provenance cells {rows[0]}")
    check(rows[0][-1] == "2", f"consensus of a keyword both sources gave: {rows[0]}")
    # Sorting by level, descending on the second click.
    browser.evaluate("document.querySelector('.row.head [data-key=level]').click()")
    browser.evaluate("document.querySelector('.row.head [data-key=level]').click()")
    rows = browser.evaluate(VISIBLE)
    levels = [int(r[3]) for r in rows]
    check(levels[0] == 2 and levels == sorted(levels, reverse=True),
          f"levels descending after two clicks: {levels}")
    # Search.
    search(browser, "手机怎么样")
    expected = 2 * sum("手机怎么样" in k for k in keywords)
    check(browser.evaluate(SHOWN) == expected and expected > 0,
          f"search shows {browser.evaluate(SHOWN)} of {expected}")
    check(all("手机怎么样" in r[0] for r in browser.evaluate(VISIBLE)), "search rows match")
    search(browser, "")
    # A seed's tree and wheel: open it, then the seed's node counts its descendants.
    browser.evaluate("document.querySelector('details.seed').open = true")
    time.sleep(0.2)
    seed = records[0]["seed"]
    in_seed = len({r["keyword"] for r in records if r["seed"] == seed})
    tree = browser.evaluate("""(() => { const root = document.querySelector('.tree > details');
        return [root.querySelector('summary .kw').textContent,
                root.querySelector('summary .count').textContent,
                document.querySelectorAll('svg.radial text').length]; })()""")
    check(tree[0] == seed and tree[1] == str(in_seed), f"tree root {tree}, expected {in_seed}")
    check(tree[2] == in_seed + 1, f"the wheel labels the seed and each keyword: {tree[2]}")
    # Word groups: clicking one filters the table to its keywords; a second click clears it.
    groups = browser.evaluate("""[...document.querySelectorAll('button.group')].map(
        b => [b.dataset.word, Number(b.querySelector('.count').textContent)])""")
    check(len(groups) > 3, f"word groups are listed: {groups}")
    if groups:
        word, size = groups[0]
        browser.evaluate("document.querySelector('button.group').click()")
        shown = browser.evaluate(SHOWN)
        expected = 2 * sum(word in k.lower() for k in keywords)
        check(shown == expected and size == expected // 2, f"group {word}: {shown} rows, {size}")
        check(all(word.lower() in r[0].lower() for r in browser.evaluate(VISIBLE)),
              f"rows of group {word}")
        browser.evaluate("document.querySelector('button.group').click()")
        check(browser.evaluate(SHOWN) == 2 * len(records), "a second click clears the group")
    check_clean(browser, p("crawl.html"), "crawl report")

    # 2. A category's results file (GBK) in the window's folder: no tree, every line a row.
    os.mkdir(p("data"))
    with open(p("data/jg-7.txt"), "wb") as f:
        f.write("手机价格\r\n电脑\r\nlaptop price\r\n".encode("gbk"))
    run(["report", "--data", work, "--category", "7", "--output", p("list.html")])
    browser.open(p("list.html"))
    check(browser.evaluate(SHOWN) == 3, "three list rows")
    check([r[0] for r in browser.evaluate(VISIBLE)] == ["手机价格", "电脑", "laptop price"],
          f"list rows {browser.evaluate(VISIBLE)}")
    check(browser.evaluate("document.getElementById('trees') === null"), "no tree for a list")
    check(browser.evaluate("document.documentElement.lang") == "zh-CN", "lang attribute")
    check_clean(browser, p("list.html"), "list report")

    # 3. Hostile keywords through a crawl of the stand-in: shown as typed, nothing runs.
    hostile = ["</script><script>alert(1)</script>", "<img src=x onerror=alert(1)>",
               "\"q'`x", "{{x}}", "${alert(1)}"]
    run(["crawl", "--delay", "0", "--depth", "2", "--quiet", "--format", "jsonl", "--source",
         "suggest:http://standin/suggest/utf8?q={searchTerms}", "--output", p("hostile.jsonl")]
        + hostile, env)
    with open(p("hostile.jsonl"), encoding="utf-8") as f:
        hostile_records = [json.loads(line) for line in f]
    run(["report", p("hostile.jsonl"), "--output", p("hostile.html")])
    browser.open(p("hostile.html"))
    check(browser.evaluate(SHOWN) == len(hostile_records), "every hostile row")
    for h in hostile:
        search(browser, h)
        cells = [r[0] for r in browser.evaluate(VISIBLE)]
        wanted = [r["keyword"] for r in hostile_records if h.lower() in r["keyword"].lower()]
        check(len(wanted) >= 3 and sorted(cells) == sorted(wanted),
              f"{h!r} shown as typed: {cells[:3]} vs {wanted[:3]}")
    browser.evaluate("document.querySelectorAll('details.seed').forEach(d => d.open = true)")
    time.sleep(0.3)
    check(browser.evaluate("document.querySelectorAll('img').length") == 0, "no img element")
    check(browser.evaluate("document.scripts.length") == 2, "only the page's two scripts")
    check(browser.evaluate("typeof window.x") == "undefined", "no template ran")
    check(any(h in (browser.evaluate("document.body.textContent") or "") for h in hostile),
          "hostile text appears as text")
    check_clean(browser, p("hostile.html"), "hostile report")

    # 4. Modifier and market columns: the wheel groups level 1 by modifier, the summary counts
    # them, and one keyword from two modifiers of one parent has a consensus of 2.
    with open(p("expanded.csv"), "w", encoding="utf-8", newline="") as f:
        f.write("keyword,parent,seed,level,source,market,modifier\r\n"
                "手机价格,手机,手机,1,related,cn,\r\n"
                "手机推荐,手机,手机,1,related,cn,\r\n"
                "手机价格,手机,手机,1,related,cn,{}价格\r\n"
                "手机价格表,手机,手机,1,related,cn,{}价格\r\n"
                "怎么选手机,手机,手机,1,related,us,怎么{}\r\n"
                "手机价格表大全,手机价格表,手机,2,related,us,\r\n")
    run(["report", p("expanded.csv"), "--output", p("expanded.html")])
    browser.open(p("expanded.html"))
    facts = browser.evaluate(FACTS)
    check(facts.get("modifiers") == "2" and facts.get("markets") == "2"
          and facts.get("distinct") == "5", f"modifier facts {facts}")
    sectors = browser.evaluate("""[...document.querySelectorAll('svg.radial text.sector')].map(
        t => t.textContent)""")
    check(sectors == ["相关 related", "{}价格", "怎么{}"], f"wheel sectors {sectors}")
    search(browser, "手机价格")
    by_keyword = {r[0]: r[-1] for r in browser.evaluate(VISIBLE)}
    check(by_keyword == {"手机价格": "2", "手机价格表": "1", "手机价格表大全": "1"},
          f"consensus {by_keyword}")
    tree = browser.evaluate("document.querySelector('.tree > details summary .count').textContent")
    check(tree == "5", f"the seed's tree holds its five keywords once each: {tree}")
    check_clean(browser, p("expanded.html"), "expanded report")

if failures:
    sys.exit(1)
print("ok")
