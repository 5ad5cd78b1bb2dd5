#!/usr/bin/env python3
"""zqe check's scheduling, run as a user runs it: the real zqe and library,
serp-sim on loopback recording every query it gets.

  check_scheduling_test.py ZQE DEMO_DATA_DIR TMP_DIR

Needs ZQE_SERP_SIM_STATE (the tools_sim fixture). Linux only: it signals
and kills processes.
"""

import json
import os
import signal
import subprocess
import sys
import time
import unittest
import urllib.request

ZQE, DEMO, TMP = sys.argv[1], sys.argv[2], sys.argv[3]
SAMPLE = os.path.join(DEMO, "sample.txt")
ENGINES = [("baidu", "wd"), ("sougou", "query"), ("bing", "q"), ("360so", "q"), ("google", "q")]
CHINESE = {"baidu", "sougou", "360so"}
LATIN = {"bing", "google"}


def sim_port():
    with open(os.environ["ZQE_SERP_SIM_STATE"]) as f:
        return int(dict(line.strip().split("=", 1) for line in f if "=" in line)["port"])


def http(path):
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    return opener.open("http://127.0.0.1:%d%s" % (sim_port(), path), timeout=30).read().decode("utf-8")


def queries(sid):
    """Every request serp-sim recorded under sid, oldest first; forgets them."""
    return json.loads(http("/_queries?sid=%s&clear=1" % sid))


def write(name, text):
    path = os.path.join(TMP, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def ini(name, sid, engines=None, extra="", interval=0):
    """Every engine (or those named) on serp-sim, recording under sid."""
    port = sim_port()
    out = []
    for eng, key in ENGINES:
        if engines and eng not in engines:
            continue
        base = "http://127.0.0.1:%d/%s/" % (port, eng)
        out.append("[%s]\nTitle=%s\nurl=%s\nsurl=%ss?sid=%s&%s%s=%%s\nresult-remark=snippet\nhttp-timeout=20000\n%s"
                   % (eng, eng, base, base, sid, extra, key,
                      "" if interval is None else "min-interval=%d\n" % interval))
    return write(name, "\n".join(out))


def zqe(*args, timeout=300):
    p = subprocess.run([ZQE] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace") + p.stderr.decode("utf-8", "replace")


def check(config, *args, doc=SAMPLE, out="report.json", cache=None):
    path = os.path.join(TMP, out)
    cache_args = ["--cache", cache] if cache else ["--no-cache"]
    code, output = zqe("check", "--config", config, "--format", "json", "--quiet", "--out", path,
                       *cache_args, *args, doc)
    report = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
    return code, output, report


def sentences(report):
    return report["documents"][0]["sentences"]


def by_sentence(recorded):
    """Engines asked per query text, in the order they were asked."""
    out = {}
    for q in recorded:
        out.setdefault(q["query"], []).append(q["engine"])
    return out


def processes_with(marker):
    """Pids of processes whose command line holds marker."""
    pids = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if marker.encode() in f.read():
                    pids.append(int(pid))
        except OSError:
            pass
    return pids


class StopRuleTest(unittest.TestCase):
    """The sample: 10 sentences found in the corpus (by every engine), 9 not."""

    def verdicts(self, report):
        return {s["text"]: (s["verdict"], s.get("url")) for s in sentences(report)}

    def test_a_hit_ends_the_sentence_and_an_original_asks_every_engine(self):
        code, output, report = check(ini("stop.ini", "stop"))
        self.assertEqual(code, 0, output)
        asked = by_sentence(queries("stop"))
        copied = [s for s in sentences(report) if s["verdict"] == "copied"]
        original = [s for s in sentences(report) if s["verdict"] == "original"]
        self.assertEqual((len(copied), len(original)), (10, 9))
        for s in copied:
            self.assertEqual(len(asked[s["text"]]), 1, s["text"])
            self.assertEqual(s["engines"][asked[s["text"]][0]], "hit")
            self.assertEqual(sum(v == "not asked" for v in s["engines"].values()), 4, s["coverage"]["text"])
            self.assertIn("not asked: ", s["coverage"]["text"])
        for s in original:
            self.assertEqual(sorted(asked[s["text"]]), sorted(e for e, _ in ENGINES), s["text"])
            self.assertEqual(s["coverage"]["text"], "no hit on 5 of 5 engines")
        self.assertEqual(report["queries"]["total"], 10 + 9 * 5)
        self.assertEqual(sum(len(v) for v in asked.values()), 10 + 9 * 5)
        self.assertEqual(report["confirm"], 5)

    def test_confirm_two_makes_a_sentence_original_after_two_no_hits(self):
        code, output, report = check(ini("confirm.ini", "confirm"), "--confirm", "2")
        self.assertEqual(code, 0, output)
        asked = by_sentence(queries("confirm"))
        self.assertEqual(sum(len(v) for v in asked.values()), 10 + 9 * 2)
        for s in sentences(report):
            if s["verdict"] == "original":
                self.assertEqual(len(asked[s["text"]]), 2)
                self.assertTrue(s["coverage"]["text"].startswith("no hit on 2 of 5 engines; not asked: "),
                                s["coverage"]["text"])
        self.assertEqual(report["confirm"], 2)

    def test_all_engines_asks_every_engine_and_the_verdicts_stay(self):
        code, output, every = check(ini("all.ini", "all"), "--all-engines", out="all.json")
        self.assertEqual(code, 0, output)
        self.assertEqual(sum(len(v) for v in by_sentence(queries("all")).values()), 19 * 5)
        for s in sentences(every):
            self.assertNotIn("not asked", s["engines"].values())
        code, output, quick = check(ini("all2.ini", "all2"), "--confirm", "1", out="quick.json")
        self.assertEqual(code, 0, output)
        queries("all2")
        self.assertEqual(self.verdicts(every), self.verdicts(quick))

    def test_the_likely_engine_goes_first_rotating_among_equals(self):
        code, output, report = check(ini("order.ini", "order"))
        self.assertEqual(code, 0, output)
        asked = by_sentence(queries("order"))
        first = {"zh": set(), "en": set()}
        for s in sentences(report):
            engines = asked[s["text"]]
            chinese = any("\u4e00" <= c <= "\u9fff" for c in s["text"])
            group = CHINESE if chinese else LATIN
            first["zh" if chinese else "en"].add(engines[0])
            # The suiting engines before any other.
            n = len(group)
            self.assertTrue(set(engines[:n]) <= group or set(engines) <= group, (s["text"], engines))
        self.assertTrue(first["zh"] <= CHINESE and len(first["zh"]) >= 2, first)
        self.assertEqual(first["en"], LATIN)

    def test_the_selected_order_rules_among_the_rest(self):
        zh = write("order-zh.txt", "这个句子是我自己写的，网上肯定找不到它的原文。")
        en = write("order-en.txt", "This sentence was written for the test and stands nowhere else.")
        config = ini("rest.ini", "rest", engines={"google", "baidu", "bing"})
        for doc, selected, expected in [
            (zh, "google,baidu,bing", ["baidu", "google", "bing"]),
            (zh, "bing,google,baidu", ["baidu", "bing", "google"]),
            (en, "baidu,google,bing", ["google", "bing", "baidu"]),
            (en, "baidu,bing,google", ["bing", "google", "baidu"]),
        ]:
            code, output, report = check(config, "--engines", selected, doc=doc)
            self.assertEqual(code, 0, output)
            self.assertEqual([q["engine"] for q in queries("rest")], expected, selected)
            self.assertEqual(sentences(report)[0]["verdict"], "original")

    def test_pace_keeps_the_interval_between_one_engines_queries(self):
        # Four original sentences on one engine at 400 ms: three intervals.
        doc = write("pace.txt", "".join("这是第%d个没有出处的句子，只为测试节奏而写。" % i for i in range(4)))
        config = ini("pace.ini", "pace", engines={"baidu"}, interval=None)
        start = time.monotonic()
        code, output, report = check(config, "--pace", "400", doc=doc)
        elapsed = time.monotonic() - start
        self.assertEqual(code, 0, output)
        self.assertEqual(len(queries("pace")), 4)
        self.assertGreaterEqual(elapsed, 1.2)
        self.assertEqual(report["pace_ms"], {"baidu": 400})
        # The definition file's min-interval wins over --pace.
        config = ini("pace2.ini", "pace2", engines={"baidu"}, interval=0)
        start = time.monotonic()
        code, output, report = check(config, "--pace", "5000", doc=doc)
        self.assertEqual(code, 0, output)
        self.assertLess(time.monotonic() - start, 5.0)
        self.assertEqual(report["pace_ms"], {"baidu": 0})
        queries("pace2")


class DemoTest(unittest.TestCase):
    def test_demo_verdicts_are_the_same_with_and_without_the_new_scheduling(self):
        reports = []
        for args in (["--all-engines", "--in-process"], []):
            path = os.path.join(TMP, "demo-sched.json")
            code, output = zqe("demo", "--port", str(sim_port()), "--format", "json", "--quiet", "--out", path,
                               *args)
            self.assertEqual(code, 0, output)
            with open(path, encoding="utf-8") as f:
                reports.append(json.load(f))
        old, new = reports
        self.assertFalse(old["workers"])
        self.assertTrue(new["workers"])
        self.assertEqual(old["queries"]["total"], 95)
        self.assertEqual(new["queries"]["total"], 10 + 9 * 5)
        for a, b in zip(sentences(old), sentences(new)):
            self.assertEqual((a["text"], a["verdict"], a.get("url")), (b["text"], b["verdict"], b.get("url")))
            if a["verdict"] == "copied" and a["engine"] == b["engine"]:
                self.assertEqual(a["display_url"], b["display_url"])
        strip = lambda r: [(x["url"], x["refs"]) for x in r["sources"]]
        self.assertEqual(strip(old), strip(new))


class WorkerTest(unittest.TestCase):
    def test_a_killed_worker_is_that_engines_fetch_error_never_no_hit(self):
        config = ini("kill.ini", "kill", engines={"bing", "google"}, extra="delay=400&")
        path = os.path.join(TMP, "kill.json")
        proc = subprocess.Popen([ZQE, "check", "--config", config, "--no-cache", "--format", "json", "--quiet",
                                 "--out", path, SAMPLE], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        victim = None
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and victim is None:
            for pid in processes_with(config):
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    args = f.read().split(b"\0")
                if b"check-worker" in args and b"bing" in args and len(queries_peek("kill")) >= 4:
                    victim = pid
            time.sleep(0.05)
        self.assertIsNotNone(victim, "no bing worker seen")
        os.kill(victim, signal.SIGKILL)
        output = proc.communicate(timeout=120)[0].decode("utf-8", "replace")
        self.assertIn(proc.returncode, (0, 3), output)
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
        lost = [s for s in sentences(report) if s["engines"]["bing"] == "fetch error"]
        self.assertGreaterEqual(len(lost), 1)
        for s in lost:
            self.assertEqual(s["engine_errors"]["bing"]["error"],
                             "the engine's worker process ended before it answered")
            # The sentence went on to google, which decided it.
            self.assertIn(s["engines"]["google"], ("hit", "no hit"))
        # A new worker answered the sentences after.
        self.assertGreater(report["engine_answers"]["bing"]["hit"] + report["engine_answers"]["bing"]["no_hit"], 0)
        self.assertEqual(report["summary"]["sentences"]["copied"], 10)
        self.assertEqual(report["summary"]["sentences"]["original"], 9)
        queries("kill")
        self.assertEqual(processes_with(config), [])

    def test_ctrl_c_cancels_the_workers_and_writes_what_was_checked(self):
        # Ctrl-C in a terminal reaches the whole process group, workers too;
        # a signal to zqe alone must reach them through zqe.
        for group in (False, True):
            self.interrupt(group)

    def interrupt(self, group):
        config = ini("intr.ini", "intr", extra="delay=700&")
        path = os.path.join(TMP, "intr.json")
        proc = subprocess.Popen([ZQE, "check", "--config", config, "--no-cache", "--format", "json", "--quiet",
                                 "--out", path, SAMPLE], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=group)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and len(queries_peek("intr")) < 5:
            time.sleep(0.05)
        workers = [p for p in processes_with(config) if p != proc.pid]
        self.assertEqual(len(workers), 5)
        start = time.monotonic()
        if group:
            os.killpg(proc.pid, signal.SIGINT)
        else:
            proc.send_signal(signal.SIGINT)
        output = proc.communicate(timeout=30)[0].decode("utf-8", "replace")
        self.assertEqual(proc.returncode, 130, output)
        self.assertLess(time.monotonic() - start, 10)
        self.assertIn("interrupted", output)
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
        self.assertTrue(report["interrupted"])
        self.assertLess(report["summary"]["sentences"]["copied"] + report["summary"]["sentences"]["original"], 19)
        # A sentence whose engines were cut off says so, never "no hit".
        asked = by_sentence(queries("intr"))
        for s in sentences(report):
            for engine, answer in s["engines"].items():
                if engine not in asked.get(s["text"], []):
                    self.assertIn(answer, ("cancelled", "not asked"), s)
        time.sleep(0.5)
        self.assertEqual(processes_with(config), [], "group" if group else "zqe alone")


def queries_peek(sid):
    return json.loads(http("/_queries?sid=%s" % sid))


class CacheTest(unittest.TestCase):
    def test_a_second_run_asks_nothing_and_reports_the_same(self):
        cache = os.path.join(TMP, "again.sqlite")
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(cache + suffix):
                os.remove(cache + suffix)
        config = ini("again.ini", "again")
        code, output, first = check(config, cache=cache, out="again1.json")
        self.assertEqual(code, 0, output)
        self.assertEqual(len(queries("again")), 55)
        code, output, second = check(config, cache=cache, out="again2.json")
        self.assertEqual(code, 0, output)
        self.assertEqual(queries("again"), [])
        self.assertEqual(second["queries"]["total"], 0)
        for a, b in zip(sentences(first), sentences(second)):
            self.assertEqual(a["engines"], b["engines"])
            self.assertEqual((a["verdict"], a.get("url"), a.get("snippet"), a["coverage"]),
                             (b["verdict"], b.get("url"), b.get("snippet"), b["coverage"]))
            self.assertNotIn("cached", a)
            answered = [e for e, v in b["engines"].items() if v in ("hit", "no hit")]
            self.assertEqual(sorted(b["cached"].keys()), sorted(answered))
        # Five sentences changed: exactly their queries.
        with open(SAMPLE, encoding="utf-8") as f:
            text = f.read()
        changed = text
        for s in sentences(first)[:5]:
            changed = changed.replace(s["text"], s["text"][:-1] + "X" + s["text"][-1], 1)
        doc = write("changed.txt", changed)
        code, output, third = check(config, cache=cache, doc=doc, out="again3.json")
        self.assertEqual(code, 0, output)
        asked = by_sentence(queries("again"))
        self.assertEqual(len(asked), 5)
        need = sum(1 if s["verdict"] == "copied" else 5 for s in sentences(third)[:5])
        self.assertEqual(sum(len(v) for v in asked.values()), need)

    def test_keys_and_expiry(self):
        cache = os.path.join(TMP, "keys.sqlite")
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(cache + suffix):
                os.remove(cache + suffix)
        doc = write("keys.txt", "活字印刷并不是一夜之间改变世界的发明。这个句子是我自己写的，网上肯定找不到它的原文。")
        config = ini("keys.ini", "keys", engines={"baidu", "bing"})
        self.assertEqual(check(config, doc=doc, cache=cache)[0], 0)
        self.assertEqual(len(queries("keys")), 1 + 2)
        # The same sentences re-flowed: the same key.
        spaced = write("keys-spaced.txt", "  活字印刷并不是一夜之间改变世界的发明。\n这个句子是我自己写的，网上肯定找不到它的原文。  ")
        self.assertEqual(check(config, doc=spaced, cache=cache)[0], 0)
        self.assertEqual(queries("keys"), [])
        # Options that change the answer are part of the key.
        for args in (["--strict"], ["--filter", "*.example.org"]):
            code, output, report = check(config, *args, doc=doc, cache=cache)
            self.assertEqual(code, 0, output)
            self.assertEqual(len(queries("keys")), 3, args)
            code, output, report = check(config, *args, doc=doc, cache=cache)
            self.assertEqual(queries("keys"), [], args)
        # Another search URL for the same engine name: another engine.
        other = ini("keys-other.ini", "keys", engines={"baidu", "bing"}, extra="x=1&")
        self.assertEqual(check(other, doc=doc, cache=cache)[0], 0)
        self.assertEqual(len(queries("keys")), 3)
        # --refresh asks again.
        self.assertEqual(check(config, "--refresh", doc=doc, cache=cache)[0], 0)
        self.assertEqual(len(queries("keys")), 3)
        # Expiry: answers older than --cache-days are asked again.
        time.sleep(2.2)
        code, output, report = check(config, "--cache-days", "0.00002", doc=doc, cache=cache)  # 1.7 s
        self.assertEqual(code, 0, output)
        self.assertEqual(len(queries("keys")), 3)
        code, output = zqe("cache", "stats", "--cache", cache, "--cache-days", "1")
        self.assertEqual(code, 0, output)
        self.assertIn("entries:  12 (4 hit, 8 no hit)", output)  # 4 keys x 3 answers
        time.sleep(2.2)
        code, output = zqe("cache", "prune", "--cache", cache, "--cache-days", "0.00002")
        self.assertEqual(code, 0, output)
        self.assertIn("prune: 12 entries removed", output)
        self.assertEqual(check(config, doc=doc, cache=cache)[0], 0)
        self.assertEqual(len(queries("keys")), 3)
        code, output = zqe("cache", "clear", "--cache", cache)
        self.assertIn("clear: 3 entries removed", output)
        # Blocked answers are never kept.
        blocked = ini("keys-blocked.ini", "keys", engines={"baidu"}, extra="mode=block&")
        check(blocked, doc=doc, cache=cache)
        queries("keys")
        code, output = zqe("cache", "stats", "--cache", cache)
        self.assertIn("entries:  0 ", output)

    def test_two_processes_share_one_cache_file(self):
        cache = os.path.join(TMP, "shared.sqlite")
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(cache + suffix):
                os.remove(cache + suffix)
        with open(SAMPLE, encoding="utf-8") as f:
            text = f.read()
        other = write("shared-other.txt", "\n".join(
            "这是第%d个只为缓存测试而写的句子，它在网上不存在。" % i for i in range(20)))
        procs = []
        for n, doc in enumerate((SAMPLE, other)):
            config = ini("shared%d.ini" % n, "shared")
            procs.append(subprocess.Popen(
                [ZQE, "check", "--config", config, "--cache", cache, "--format", "json", "--quiet", "--out",
                 os.path.join(TMP, "shared%d.json" % n), doc], stdout=subprocess.PIPE, stderr=subprocess.STDOUT))
        for p in procs:
            out = p.communicate(timeout=300)[0].decode("utf-8", "replace")
            self.assertEqual(p.returncode, 0, out)
            self.assertNotIn("cannot store", out)
        queries("shared")
        code, output = zqe("cache", "stats", "--cache", cache)
        self.assertIn("entries:  %d (10 hit, %d no hit)" % (10 + 9 * 5 + 20 * 5, 9 * 5 + 20 * 5), output)
        with open(other, encoding="utf-8") as f:
            both = write("shared-both.txt", text + "\n" + f.read())
        code, output, report = check(ini("shared0.ini", "shared"), doc=both, cache=cache, out="shared-both.json")
        self.assertEqual(code, 0, output)
        self.assertEqual(queries("shared"), [])
        self.assertEqual(report["summary"]["sentences"]["copied"], 10)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
