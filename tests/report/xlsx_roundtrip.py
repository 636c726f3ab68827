#!/usr/bin/env python3
"""Workbooks from `crawl --format xlsx` and `convert` read back with openpyxl, every cell compared
with the csv of the same crawl; csv and jsonl round trips through `convert`; refused input."""
import csv
import json
import os
import subprocess
import sys
import tempfile
import zipfile

import openpyxl

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from standin import Standin  # noqa: E402

CLI, STANDIN = sys.argv[1], sys.argv[2]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, file=sys.stderr)


def run(args, env=None):
    return subprocess.run([CLI] + args, capture_output=True, env=env, timeout=60)


def csv_rows(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return list(csv.reader(f))


def sheet_rows(path, name="Keywords"):
    book = openpyxl.load_workbook(path, read_only=True)
    sheet = book[name]
    rows = []
    for row in sheet.iter_rows(values_only=True):
        rows.append(["" if v is None else str(v) for v in row])
    # Cells left empty at a row's end come back short.
    width = max(len(r) for r in rows)
    return [r + [""] * (width - len(r)) for r in rows], book


def compare(csv_path, xlsx_path, label):
    expected = csv_rows(csv_path)
    got, book = sheet_rows(xlsx_path)
    check(book.sheetnames[0] == "Keywords", f"{label}: first sheet {book.sheetnames}")
    check(len(got) == len(expected), f"{label}: {len(got)} rows, csv has {len(expected)}")
    for i, (g, e) in enumerate(zip(got, expected)):
        if g[:len(e)] != e:
            check(False, f"{label}: row {i + 1} {g!r} != {e!r}")
            break
    return book


with tempfile.TemporaryDirectory() as work, Standin(STANDIN) as standin:
    env = dict(os.environ, http_proxy=f"http://127.0.0.1:{standin.port}", no_proxy="")
    p = lambda name: os.path.join(work, name)  # noqa: E731
    # Keywords that a spreadsheet would take for formulas, and Chinese ones.
    seeds = ["=1+2", "+SUM(A1)", "-3", "@x", "手机", "a,\"b\""]
    common = ["crawl", "--delay", "0", "--depth", "2", "--quiet"]
    r = run(common + ["--format", "csv", "--output", p("c.csv")] + seeds, env)
    check(r.returncode == 0, f"csv crawl: {r.stderr!r}")
    r = run(common + ["--format", "xlsx", "--output", p("c.xlsx")] + seeds, env)
    check(r.returncode == 0, f"xlsx crawl: {r.stderr!r}")
    r = run(common + ["--format", "xlsx", "--groups", "--output", p("cg.xlsx")] + seeds, env)
    check(r.returncode == 0, f"xlsx crawl with groups: {r.stderr!r}")
    compare(p("c.csv"), p("c.xlsx"), "crawl --format xlsx")
    full = openpyxl.load_workbook(p("c.xlsx"))
    sheet = full["Keywords"]
    check(sheet.freeze_panes == "A2", f"frozen panes {sheet.freeze_panes}")
    # The filter spans the header and every record, across all the csv's columns.
    last = len(csv_rows(p("c.csv")))
    check(sheet.auto_filter.ref == f"A1:F{last}", f"autofilter {sheet.auto_filter.ref}")
    # Text cells: openpyxl gives formulas as strings starting with '=' with data_type 'f'.
    types = {c.data_type for row in full["Keywords"].iter_rows(min_row=2) for c in row[:3]}
    check(types <= {"s", "n"} and "f" not in types, f"cell types {types}")
    check(full["Keywords"].column_dimensions["A"].width >= 20, "keyword column is wide")
    check(len(csv_rows(p("c.csv"))) > 40, "the crawl found keywords")

    # convert between the three and back.
    r = run(["convert", p("c.csv"), "--format", "jsonl", "--output", p("c.jsonl")])
    check(r.returncode == 0, f"convert to jsonl: {r.stderr!r}")
    r = run(["convert", p("c.jsonl"), "--format", "csv", "--output", p("back.csv")])
    check(r.returncode == 0, f"convert to csv: {r.stderr!r}")
    with open(p("c.csv"), "rb") as a, open(p("back.csv"), "rb") as b:
        check(a.read() == b.read(), "csv -> jsonl -> csv gives the same bytes")
    r = run(["convert", p("c.jsonl"), "--format", "xlsx", "--output", p("j.xlsx")])
    check(r.returncode == 0, f"convert jsonl to xlsx: {r.stderr!r}")
    compare(p("c.csv"), p("j.xlsx"), "convert jsonl to xlsx")

    # Workbooks read back: ours gives the csv's bytes again; one written by openpyxl (shared
    # strings, a formula it made of text starting with "=", a line break, a number) reads as typed.
    r = run(["convert", p("c.xlsx"), "--format", "csv", "--output", p("from-xlsx.csv")])
    check(r.returncode == 0, f"convert xlsx to csv: {r.stderr!r}")
    with open(p("c.csv"), "rb") as a, open(p("from-xlsx.csv"), "rb") as b:
        check(a.read() == b.read(), "csv -> xlsx -> csv gives the same bytes")
    other = openpyxl.Workbook()
    other.active.title = "Data"
    other.active.append(["source", "keyword", "level", "parent", "seed"])
    other.active.append(["s", "=1+2", 3, "手机", "手机"])
    other.active.append(["s", "a,\"b\"\nc", None, None, "x"])
    other.save(p("other.xlsx"))
    r = run(["convert", p("other.xlsx"), "--format", "jsonl"])
    check(r.returncode == 0, f"convert openpyxl's workbook: {r.stderr!r}")
    got = [json.loads(line) for line in r.stdout.decode().splitlines()]
    check(got == [{"keyword": "=1+2", "parent": "手机", "seed": "手机", "level": 3, "source": "s"},
                  {"keyword": "a,\"b\"\nc", "parent": "", "seed": "x", "level": 0,
                   "source": "s"}], f"openpyxl's workbook read as {got}")

    # The Groups sheet: each word's rows name keywords that hold it, as many as the group's size.
    r = run(["convert", p("c.csv"), "--format", "xlsx", "--groups", "--output", p("g.xlsx")])
    check(r.returncode == 0, f"convert --groups: {r.stderr!r}")
    compare(p("c.csv"), p("g.xlsx"), "convert --groups keywords")
    groups, book = sheet_rows(p("g.xlsx"), "Groups")
    crawled_groups, _ = sheet_rows(p("cg.xlsx"), "Groups")
    check(crawled_groups == groups, "crawl --groups gives the Groups sheet convert gives")
    check(book.sheetnames == ["Keywords", "Groups"], f"sheets {book.sheetnames}")
    check(groups[0] == ["word", "keywords", "keyword"], f"groups header {groups[0]}")
    sizes = {}
    for word, size, keyword in groups[1:]:
        check(word.lower() in keyword.lower(), f"group {word} holds {keyword}")
        sizes.setdefault(word, [int(size), 0])[1] += 1
    check(len(sizes) > 3 and all(a == b >= 2 for a, b in sizes.values()), f"group sizes {sizes}")
    check("手机" in sizes and sizes["手机"][0] == len({k[0] for k in csv_rows(p("c.csv"))[1:]
                                                     if "手机" in k[0]}), "手机 group size")

    # Columns other crawls add (market, modifier) and a plain GBK list.
    with open(p("wide.csv"), "w", encoding="utf-8", newline="") as f:
        f.write("keyword,parent,seed,level,source,market,modifier\r\n")
        f.write("手机价格,手机,手机,1,related,cn,{}价格\r\n\"x\ny\",手机,手机,2,related,,\r\n")
    r = run(["convert", p("wide.csv"), "--format", "xlsx", "--output", p("wide.xlsx")])
    check(r.returncode == 0, f"convert wide: {r.stderr!r}")
    compare(p("wide.csv"), p("wide.xlsx"), "market and modifier columns")
    with open(p("list.txt"), "wb") as f:
        f.write("手机\r\n电脑价格\r\n".encode("gbk"))
    r = run(["convert", p("list.txt"), "--format", "xlsx", "--output", p("list.xlsx")])
    check(r.returncode == 0, f"convert list: {r.stderr!r}")
    got, _ = sheet_rows(p("list.xlsx"))
    check(got == [["keyword"], ["手机"], ["电脑价格"]], f"list workbook {got}")

    asked = standin.requests()
    check(asked > 0, "the stand-in logs requests")
    # Refused input: one line on standard error, exit 2, nothing written.
    with zipfile.ZipFile(p("notbook.xlsx"), "w") as z:
        z.writestr("a.txt", "not a workbook")
    with open(p("nokeyword.csv"), "w") as f:
        f.write("word,parent\r\na,b\r\n")
    refused = [
        ["convert", p("missing.csv"), "--format", "csv", "--output", p("x.csv")],
        ["convert", work, "--format", "jsonl", "--output", p("x.csv")],
        ["convert", p("nokeyword.csv"), "--format", "xlsx", "--output", p("x.xlsx")],
        ["convert", p("c.csv"), "--format", "xlsx"],
        ["convert", p("c.csv"), "--format", "xlsx", "--output", p("no/such/folder.xlsx")],
        ["report", "--category", "2", "--output", p("x.html")],
        ["convert", p("notbook.xlsx"), "--format", "csv", "--output", p("x.csv")],
        ["crawl", "--format", "xlsx", "手机"],
        ["crawl", "--format", "csv", "--groups", "--output", p("x.csv"), "手机"],
        ["convert", p("c.csv"), "--format", "csv", "--groups", "--output", p("x.csv")],
        ["report", p("nokeyword.csv"), "--output", p("x.html")],
        ["report", p("missing.jsonl"), "--output", p("x.html")],
    ]
    for args in refused:
        r = run(args, env)
        err = r.stderr.decode("utf-8", "replace")
        check(r.returncode == 2 and err.count("\n") == 1 and r.stdout == b"",
              f"{args[:2]}: status {r.returncode}, stderr {err!r}")
    check(not any(os.path.exists(p(n)) for n in ["x.csv", "x.xlsx", "x.html"]),
          "refused runs wrote nothing")
    check(standin.requests() == asked, "refused runs asked nothing")

if failures:
    sys.exit(1)
print("ok")
