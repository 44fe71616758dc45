"""deflatelist --html in headless Chromium, through WebDriver: pages of streams that
make_streams writes, checked against deflatelist's own listing of the same streams."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

ARGS = None
ITEM = re.compile(r"^@\S+ (literal|match|end) ")


def run(*command):
    return subprocess.run(command, check=False, capture_output=True).stdout.decode("latin-1")


def page_and_listing(raw, *options):
    """Makes the page of a stream; returns its path and the listing's lines."""
    page = os.path.join(ARGS.folder, os.path.basename(raw) + ".html")
    subprocess.run([ARGS.deflatelist, "--html", *options, raw, page], check=False)
    return page, run(ARGS.deflatelist, *options, raw).splitlines()


def produced(lines):
    """The listing's literals, matches and stored blocks, each with where its bytes start."""
    out, made = 0, []
    for line in lines:
        words = line.split()
        if ITEM.match(line) and words[1] != "end":
            length = 1 if words[1] == "literal" else int(words[2])
            made.append((out, line, length, 0 if words[1] == "literal" else int(words[3])))
            out += length
        elif words[0] == "stored":
            made.append((out, line, int(words[2][4:]), 0))
            out += int(words[2][4:])
    return made


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARGS.folder, exist_ok=True)
        subprocess.run([ARGS.make_streams, ARGS.folder], check=True)
        options = webdriver.ChromeOptions()
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--window-size=1600,1000"):
            options.add_argument(flag)
        cls.profile = tempfile.TemporaryDirectory()
        options.add_argument("--user-data-dir=" + cls.profile.name)
        options.binary_location = "/usr/bin/chromium"
        cls.browser = webdriver.Chrome(options=options,
                                       service=Service("/usr/bin/chromedriver"))
        cls.browser.set_page_load_timeout(300)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.profile.cleanup()

    def open(self, page):
        self.browser.get("file://" + page)
        WebDriverWait(self.browser, 300).until(
            lambda b: b.execute_script("return document.body.dataset.ready === 'true'"))

    def text(self, selector):
        return self.browser.find_element(By.CSS_SELECTOR, selector).text

    def pieces(self):
        return self.browser.find_elements(By.CSS_SELECTOR, "#decoded span[data-rec]")

    def test_items_lines_and_copied_bytes_match_the_listing(self):
        page, lines = page_and_listing(os.path.join(ARGS.folder, "mixed.raw"))
        self.open(page)
        self.assertEqual(int(self.text("#item-count")), sum(1 for line in lines if ITEM.match(line)))
        decoded = "".join(piece.text for piece in self.pieces())
        for out, line, length, distance in produced(lines):
            # Found afresh each time: a click draws the rows anew.
            piece = self.browser.find_element(By.CSS_SELECTOR, f'#decoded span[data-start="{out}"]')
            ActionChains(self.browser).move_to_element(piece).perform()
            self.assertEqual(self.text("#hover-line"), line)
            if not distance:
                continue
            piece.click()
            last_match, copied = out, set()
            for source in self.browser.find_elements(By.CSS_SELECTOR, "#decoded .source"):
                start = int(source.get_attribute("data-start"))
                copied.update(range(start, start + len(source.text)))
            self.assertEqual(copied, set(range(out - distance, out - distance + length)), line)
        # A click on the copied bytes leads back to the match, which stays selected.
        self.browser.find_element(By.CSS_SELECTOR, "#decoded .source").click()
        selected = self.browser.find_element(By.CSS_SELECTOR, "#decoded .selected")
        self.assertEqual(int(selected.get_attribute("data-start")), last_match)
        self.assertIn("·", decoded)

    def selected_records(self, view):
        return {e.get_attribute("data-rec") for e in self.browser.find_elements(By.CSS_SELECTOR, view + " .selected")}

    def test_faults_read_through_show_in_the_summary_and_every_view(self):
        page, lines = page_and_listing(os.path.join(ARGS.folder, "read-through.raw"))
        self.open(page)
        faults = [line for line in lines if " ! " in line]
        self.assertEqual(len(faults), 2)
        for line in faults:
            at = next(word for word in line.split() if word.startswith("@"))
            self.assertIn(f"{at} {line.split(' ! ')[1]} (read through)", self.text("#fault"))
        marked = {view: {e.get_attribute("data-rec") for e in self.browser.find_elements(By.CSS_SELECTOR, view + " .fault")}
                  for view in ("#decoded", "#bits")}
        self.assertEqual(len(marked["#bits"]), 2)
        self.assertEqual(marked["#decoded"], marked["#bits"])
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "#strip .bar.fault")), 2)
        # f steps from fault to fault, selecting each in both views.
        for line in faults:
            ActionChains(self.browser).send_keys("f").perform()
            self.assertEqual(self.text("#selected-line"), line)
            self.assertEqual(self.selected_records("#decoded"), self.selected_records("#bits"))

    def test_keys_step_the_selection_in_every_view(self):
        page, lines = page_and_listing(os.path.join(ARGS.folder, "mixed.raw"))
        self.open(page)
        fixed = lines[lines.index(next(line for line in lines if line.startswith("block 2"))):]
        items = [line for line in fixed[:fixed.index(next(line for line in fixed if line.startswith("type=")))]
                 if ITEM.match(line)]
        self.browser.find_element(By.CSS_SELECTOR, '#decoded span[data-start="17"]').click()
        for line in items[1:]:
            ActionChains(self.browser).send_keys("j").perform()
            self.assertEqual(self.text("#selected-line"), line)
            self.assertEqual(len(self.selected_records("#bits")), 1)
            if " end " not in line:
                self.assertEqual(self.selected_records("#decoded"), self.selected_records("#bits"))
        ActionChains(self.browser).send_keys("k").perform()
        self.assertEqual(self.text("#selected-line"), items[-2])
        ActionChains(self.browser).send_keys("n").perform()
        self.assertTrue(self.text("#selected-line").startswith("block 3 "))
        self.assertEqual(self.text("#strip .bar.current").split()[0], "3")
        fields = [e.get_attribute("data-field") for e in self.browser.find_elements(By.CSS_SELECTOR, "#bits .selected")]
        self.assertEqual(sorted(set(fields)), ["BFINAL", "BTYPE"])
        ActionChains(self.browser).send_keys("p").perform()
        self.assertTrue(self.text("#selected-line").startswith("block 2 "))

    def test_bit_view_groups_a_dynamic_header_field_by_field(self):
        raw = os.path.join(ARGS.folder, "mixed.raw")
        page, lines = page_and_listing(raw)
        data = open(raw, "rb").read()
        bit = lambda at: str(data[at // 8] >> (at % 8) & 1)
        start = lambda line: next(8 * int(w[1:9], 16) + int(w[10]) for w in line.split() if w.startswith("@"))
        block = next(line for line in lines if line.startswith("block 3"))
        header = next(line for line in lines if line.startswith("header"))
        first_item = next(line for line in lines[lines.index(header):] if ITEM.match(line))
        self.open(page)
        self.browser.find_element(By.CSS_SELECTOR, "#strip .bar:last-child").click()
        groups = []  # field, first bit, digits: the pieces of one field within bytes, joined
        for piece in self.browser.find_elements(By.CSS_SELECTOR, "#bits span[data-field]"):
            key = (piece.get_attribute("data-field"), int(piece.get_attribute("data-bit")))
            if groups and tuple(groups[-1][:2]) == key:
                groups[-1][2] += piece.text
            else:
                groups.append([*key, piece.text])
        at = start(block)
        groups = [g for g in groups if at <= g[1] < start(first_item)]
        hclen = int(header.split("hclen=")[1])
        names = [g[0] for g in groups]
        self.assertEqual(names[:5 + hclen], ["BFINAL", "BTYPE", "HLIT", "HDIST", "HCLEN"] + ["code-length length"] * hclen)
        self.assertEqual(set(names[5 + hclen:]), {"code-length symbol", "repeat extra"})
        for field, first, digits in groups:
            self.assertEqual(first, at, field)
            self.assertEqual(digits, "".join(bit(k) for k in range(at, at + len(digits))), field)
            at += len(digits)
        self.assertEqual(at, start(first_item))
        self.assertEqual(int(groups[2][2][::-1], 2) + 257, int(header.split("hlit=")[1].split()[0]))

    def test_hostile_text_shows_as_text_and_runs_nothing(self):
        for number in range(1, 5):
            raw = os.path.join(ARGS.folder, f"hostile{number}.raw")
            # The input's name goes on the page too.
            named = os.path.join(ARGS.folder, "<img src=x onerror=window.injected=3>.raw")
            os.replace(raw, named)
            page, lines = page_and_listing(named)
            os.replace(named, raw)
            self.open(page)
            text = "".join(chr(int(line.split()[2])) for line in lines if " literal " in line)
            self.assertEqual("".join(piece.text for piece in self.pieces()), text)
            self.assertTrue(self.text("#input-name").endswith("<img src=x onerror=window.injected=3>.raw"))
            self.assertIsNone(self.browser.execute_script("return window.injected"), text)

    def test_sixteen_megabytes_load_and_scroll_to_the_last_item(self):
        text = os.path.join(ARGS.folder, "text.bin")
        tokens, raw = text + ".tok", os.path.join(ARGS.folder, "text.raw")
        subprocess.run([ARGS.lztokens, text, tokens, "6"], check=True, capture_output=True)
        subprocess.run([ARGS.tokdeflate, tokens, raw], check=True, capture_output=True)
        page, lines = page_and_listing(raw)
        self.open(page)
        paint, drawn = self.browser.execute_script(
            "return ['first-contentful-paint', 'deflatelist: drawn']"
            ".map(name => Math.round(performance.getEntriesByName(name)[0].startTime))")
        print(f"\n16 MiB page: {os.path.getsize(page)} bytes, first contentful paint {paint} ms,"
              f" drawn at {drawn} ms", file=sys.stderr)
        self.assertEqual(int(self.text("#item-count")), sum(1 for line in lines if ITEM.match(line)))
        self.browser.execute_script("const d = document.getElementById('decoded'); d.scrollTop = d.scrollHeight")
        last = [line for line in lines if ITEM.match(line) and " end " not in line][-1]
        WebDriverWait(self.browser, 30).until(lambda b: self.pieces() and self.last_piece_line() == last)

    def last_piece_line(self):
        ActionChains(self.browser).move_to_element(self.pieces()[-1]).perform()
        return self.text("#hover-line")

    def test_screenshot_of_the_sample(self):
        # Named as docs/deflatelist.md names it, so that the picture shows that name.
        home = os.getcwd()
        os.chdir(os.path.dirname(os.path.dirname(ARGS.sample)))
        page, lines = page_and_listing(os.path.join("examples", os.path.basename(ARGS.sample)), "--at", "A")
        os.chdir(home)
        self.open(page)
        made = produced(lines)
        longest = max((m for m in made if m[3]), key=lambda m: m[2])
        self.browser.find_element(By.CSS_SELECTOR, f'#decoded span[data-start="{longest[0]}"]').click()
        self.assertLess(os.path.getsize(page), 100_000)
        self.browser.save_screenshot(os.path.join(ARGS.folder, "sample-page.png"))
        # The bit view and the code description of the dynamic block, at its fourth code-length symbol.
        self.browser.find_element(By.CSS_SELECTOR, "#strip .bar:last-child").click()
        ActionChains(self.browser).send_keys("jjjjjj").perform()
        ActionChains(self.browser).move_to_element(self.browser.find_element(By.CSS_SELECTOR, "#bits .selected")).perform()
        self.browser.save_screenshot(os.path.join(ARGS.folder, "sample-bits.png"))
        for summary in self.browser.find_elements(By.CSS_SELECTOR, "#block-panel details:not([open]) summary")[1:]:
            summary.click()
        self.browser.execute_script("document.getElementById('block-panel').style.maxHeight = '80vh'")
        self.browser.save_screenshot(os.path.join(ARGS.folder, "sample-code.png"))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("make-streams", "deflatelist", "lztokens", "tokdeflate", "sample", "folder"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])
