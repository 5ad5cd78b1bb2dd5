#!/usr/bin/env python3
"""How zqe check spends queries and time on a whole document, against
serp-sim answering every query after a set latency.

  measure_schedule.py --zqe PATH [--sentences 300] [--copied 0.3]
                      [--latency 500] [--pace 500] [--work DIR] [--before]

Generates a document of N sentences (Chinese and English, a share of them
copied from the simulator's corpus), starts serp-sim with --latency, and
runs zqe check with the five engines on it:

  defaults       the default stop rule, --pace
  confirm 2      --confirm 2
  from cache     the same document again with the first run's cache
  5 changed      five sentences edited, the same cache

With --before, zqe is a build without the new scheduling (no --pace,
--cache): only its defaults are run, every engine asked in turn.

Prints one table row per run: queries (counted by serp-sim), queries per
copied / original sentence, seconds to the report, and the bound the
busiest engine sets (its queries x max(latency, pace)). Then compares the
verdicts with the previous run's report if one is saved in the work
folder (the "before" report).
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SERP_SIM = os.path.join(HERE, "..", "..", "tools", "serp-sim", "serp_sim.py")
ENGINES = [("baidu", "wd"), ("sougou", "query"), ("bing", "q"), ("360so", "q"), ("google", "q")]

HAN = "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可也你能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处理府研"
WORDS = ("time river stone garden window letter market winter summer morning evening paper bridge forest harbor "
         "engine signal valley meadow lantern candle thunder island orchard village castle mirror shadow silver "
         "copper velvet marble feather compass anchor harvest journey whisper gentle quiet bright narrow hollow "
         "ancient steady humble curious patient eager restless silent golden wooden distant crowded").split()


def zh_sentence(rng):
    return "".join(rng.choice(HAN) for _ in range(rng.randint(18, 30))) + "。"


def en_sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(10, 16))]
    return " ".join(words).capitalize() + "."


def generate(work, n, share, seed=7):
    rng = random.Random(seed)
    copied = set(rng.sample(range(n), int(round(n * share))))
    sentences, corpus = [], []
    for i in range(n):
        s = zh_sentence(rng) if i % 5 < 3 else en_sentence(rng)
        sentences.append(s)
        if i in copied:
            # The corpus passage holds the sentence with text around it.
            corpus.append(("Quoted: " if s.endswith(".") else "引用：") + s + " (source)")
    doc = os.path.join(work, "doc.txt")
    with open(doc, "w", encoding="utf-8") as f:
        # Paragraphs of five sentences; English sentences separated by a space.
        for k in range(0, n, 5):
            f.write(" ".join(sentences[k:k + 5]) + "\n")
    corpus_file = os.path.join(work, "corpus.txt")
    with open(corpus_file, "w", encoding="utf-8") as f:
        f.write("\n".join(corpus) + "\n")
    return doc, corpus_file, sentences, copied


def start_sim(corpus, latency):
    proc = subprocess.Popen([sys.executable, SERP_SIM, "serve", "--corpus", corpus, "--latency", str(latency),
                             "--lifetime", "7200", "--stdin-watch"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    line = proc.stdout.readline().decode()
    assert line.startswith("port="), line
    return proc, int(line.strip()[5:])


def http(port, path):
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    return opener.open("http://127.0.0.1:%d%s" % (port, path), timeout=60).read().decode("utf-8")


def write_ini(work, port, sid, interval=None):
    parts = []
    for eng, key in ENGINES:
        base = "http://127.0.0.1:%d/%s/" % (port, eng)
        parts.append("[%s]\nTitle=%s\nurl=%s\nsurl=%ss?sid=%s&%s=%%s\nhttp-timeout=20000\nresult-remark=snippet\n%s"
                     % (eng, eng, base, base, sid, key, "" if interval is None else "min-interval=%d\n" % interval))
    path = os.path.join(work, "engines-%s.ini" % sid)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(parts))
    return path


def run(zqe, work, port, label, doc, args):
    sid = label.replace(" ", "-")
    config = write_ini(work, port, "bench")
    out = os.path.join(work, "%s.json" % sid)
    http(port, "/_queries?sid=bench&clear=1")
    cmd = [zqe, "check", "--config", config, "--format", "json", "--quiet", "--out", out] + args + [doc]
    t0 = time.monotonic()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    secs = time.monotonic() - t0
    got = json.loads(http(port, "/_queries?sid=bench&clear=1"))
    with open(out, encoding="utf-8") as f:
        report = json.load(f)
    return {"label": label, "cmd": cmd, "code": p.returncode, "secs": secs, "queries": got, "report": report,
            "output": p.stdout.decode("utf-8", "replace")}


def row(r, latency, pace):
    sents = r["report"]["documents"][0]["sentences"]
    per = {}
    for q in r["queries"]:
        per.setdefault(q["query"], 0)
        per[q["query"]] += 1
    copied = [s for s in sents if s["verdict"] == "copied"]
    original = [s for s in sents if s["verdict"] == "original"]
    qc = sum(per.get(s["text"], 0) for s in copied)
    qo = sum(per.get(s["text"], 0) for s in original)
    by_engine = {}
    for q in r["queries"]:
        by_engine[q["engine"]] = by_engine.get(q["engine"], 0) + 1
    busiest = max(by_engine.values()) if by_engine else 0
    bound = busiest * max(latency, pace) / 1000.0
    n = len(sents)
    return ("| %-22s | %5d | %5.2f | %5.2f | %5.2f | %4d / %4d / %3d | %7.1f | %7.1f | %5s | exit %d |" % (
        r["label"], len(r["queries"]), len(r["queries"]) / max(n, 1), qc / max(len(copied), 1),
        qo / max(len(original), 1), len(copied), len(original), n - len(copied) - len(original), r["secs"], bound,
        "%.2f" % (r["secs"] / bound) if bound else "-", r["code"]))


def verdicts(report):
    return [(s["text"], s["verdict"], s.get("url")) for s in report["documents"][0]["sentences"]]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zqe", required=True)
    ap.add_argument("--sentences", type=int, default=300)
    ap.add_argument("--copied", type=float, default=0.3)
    ap.add_argument("--latency", type=int, default=500)
    ap.add_argument("--pace", type=int, default=500)
    ap.add_argument("--work", default="/tmp/zqe-measure-schedule")
    ap.add_argument("--before", action="store_true")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    doc, corpus, sentences, copied = generate(a.work, a.sentences, a.copied)
    sim, port = start_sim(corpus, a.latency)
    results = []
    try:
        if a.before:
            results.append(run(a.zqe, a.work, port, "before: defaults", doc, ["--budget", "600000"]))
            shutil.copy(os.path.join(a.work, "before:-defaults.json"), os.path.join(a.work, "before.json"))
        else:
            cache = os.path.join(a.work, "answers.sqlite")
            for suffix in ("", "-wal", "-shm"):
                if os.path.exists(cache + suffix):
                    os.remove(cache + suffix)
            pace = ["--pace", str(a.pace), "--budget", "600000"]
            results.append(run(a.zqe, a.work, port, "defaults", doc, pace + ["--cache", cache]))
            results.append(run(a.zqe, a.work, port, "confirm 2", doc, pace + ["--no-cache", "--confirm", "2"]))
            results.append(run(a.zqe, a.work, port, "from cache", doc, pace + ["--cache", cache]))
            # Five sentences changed: a letter more in each.
            with open(doc, encoding="utf-8") as f:
                text = f.read()
            picks = [sentences[i] for i in (3, 61, 122, 187, 250)]
            for s in picks:
                text = text.replace(s, s[:-1] + ("X" if s.endswith(".") else "新") + s[-1], 1)
            changed = os.path.join(a.work, "doc-changed.txt")
            with open(changed, "w", encoding="utf-8") as f:
                f.write(text)
            results.append(run(a.zqe, a.work, port, "5 changed", changed, pace + ["--cache", cache]))
    finally:
        sim.stdin.close()
        sim.wait()

    print("sentences %d (%d copied in the corpus), latency %d ms, pace %d ms" %
          (a.sentences, len(copied), a.latency, a.pace))
    print("| run                    | queries | q/sentence | q/copied | q/original | copied / original / not checked"
          " | seconds | bound s | ratio | |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for r in results:
        print(row(r, a.latency, a.pace))
    for r in results:
        print("  %s: %s" % (r["label"], " ".join(r["cmd"])))
    if not a.before:
        first, cached, changed = results[0], results[2], results[3]
        same = [(x["engines"], x["verdict"], x.get("url"), x.get("snippet"), x["coverage"])
                for x in first["report"]["documents"][0]["sentences"]] == \
               [(x["engines"], x["verdict"], x.get("url"), x.get("snippet"), x["coverage"])
                for x in cached["report"]["documents"][0]["sentences"]]
        print("from cache: report identical but for cache marks and timings: %s" % same)
        per = {}
        for q in changed["queries"]:
            per[q["query"]] = per.get(q["query"], 0) + 1
        need = sum(1 if x["verdict"] == "copied" else len(ENGINES)
                   for x in changed["report"]["documents"][0]["sentences"] if x["text"] in per)
        print("5 changed: sentences asked %d, queries %d, needed by their verdicts %d" %
              (len(per), len(changed["queries"]), need))
        before = os.path.join(a.work, "before.json")
        if os.path.exists(before):
            with open(before, encoding="utf-8") as f:
                old = json.load(f)
            print("verdicts and sources the same as before: %s" % (verdicts(old) == verdicts(first["report"])))


if __name__ == "__main__":
    main()
