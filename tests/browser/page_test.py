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


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("make-streams", "deflatelist", "lztokens", "tokdeflate", "sample", "folder"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])
