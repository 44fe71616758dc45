#!/usr/bin/python3
"""streamscan's lines as tools read them: each --json line parsed by Python's json and held
against the text line of the same scan; and the progress line on a pseudo-terminal.
Usage: lines_test.py <streamscan> [<the words that run a program of the build>]"""
import binascii
import json
import os
import pty
import select
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse

COMMAND = sys.argv[2].split() + [sys.argv[1]] if len(sys.argv) > 2 else [sys.argv[1]]


def stored(data):
    """A raw DEFLATE stream of one final stored block (RFC 1951, 3.2.4)."""
    return b'\1' + struct.pack('<HH', len(data), 0xFFFF ^ len(data)) + data


def gzip_member(name, data):
    return b'\x1f\x8b\x08\x08' + bytes(6) + name + b'\0' + stored(data) + struct.pack('<II', binascii.crc32(data), len(data))


def zip_entry(name, data):
    return struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, 8, 0, 0, binascii.crc32(data), len(stored(data)),
                       len(data), len(name), 0) + name + stored(data)


def png_file(data):
    """A PNG file whose RFC 1950 stream spreads over IDAT chunks of 300 bytes."""
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', binascii.crc32(kind + body))
    a, b = 1, 0
    for byte in data:
        a = (a + byte) % 65521
        b = (b + a) % 65521
    wrapped = b'\x78\x01' + stored(data) + struct.pack('>HH', b, a)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, len(data) - 1, 8, 0, 0, 0, 0)) +
            b''.join(chunk(b'IDAT', wrapped[i:i + 300]) for i in range(0, len(wrapped), 300)) + chunk(b'IEND', b''))


class JsonLines(unittest.TestCase):
    NAMES = [b'plain.txt', b'quote" back\\slash', b'tab\tnew\nline\x01\x1f\x7f', 'caf\u00e9 \u6f22\U0001F600'.encode(),
             b'latin-1 \xe9', b'overlong \xc0\xaf', b'surrogate \xed\xa0\x80', b'cut \xe6\xbc']

    def test_every_line_parses_and_says_what_the_text_line_says(self):
        data = bytes(range(256)) * 4
        entries = [(gzip_member, zip_entry)[i % 2](name, data) for i, name in enumerate(self.NAMES)]
        # Every third one bad: a gzip member's CRC, or a zip entry's data, with a flipped bit.
        content = b'junk'.join(e[:-8] + bytes([e[-8] ^ 1]) + e[-7:] if i % 3 == 2 else e for i, e in enumerate(entries))
        with tempfile.NamedTemporaryFile() as file:
            file.write(content + png_file(data))
            file.flush()
            text = subprocess.run(COMMAND + [file.name], check=True, capture_output=True).stdout.decode().splitlines()
            json_lines = subprocess.run(COMMAND + ['--json', file.name], check=True, capture_output=True).stdout
        objects = [json.loads(line) for line in json_lines.splitlines()]
        self.assertEqual((len(text), len(objects)), (len(self.NAMES) + 1,) * 2)
        names = []
        for line, obj in zip(text, objects):
            fields = dict(word.split('=', 1) for word in line.split(' '))
            expected = {'kind': fields['kind'], 'offset': int(fields['offset'], 16), 'check': fields['check'],
                        'length': int(fields['length'], 16), 'decoded_size': int(fields['d.size'])}
            if 'parts' in fields:
                expected['parts'] = int(fields['parts'])
            if 'name' in fields:
                name = urllib.parse.unquote_to_bytes(fields['name'])  # the same %XX
                try:
                    expected['name'] = name.decode('utf-8')
                except UnicodeDecodeError:
                    expected['name_hex'] = name.hex()
                names.append(name)
            if 'at' in fields:
                expected['at'] = int(fields['at'], 16)
            if 'why' in fields:
                expected['why'] = fields['why'].split(',')
            for key, name, base in (('r.crc', 'recorded_crc', 16), ('r.size', 'recorded_size', 10),
                                    ('r.csize', 'recorded_csize', 10), ('d.crc', 'decoded_crc', 16)):
                if key in fields:
                    expected[name] = int(fields[key], base)
            self.assertEqual(obj, expected, line)
            why = ['why'] if 'why' in fields else []
            self.assertEqual((line.split(' at=')[1].split(' ')[1:2], list(obj)[list(obj).index('at') + 1:][:1]),
                             ([w + '=' + fields['why'] for w in why], why), 'at comes last but for why and its fields')
        self.assertEqual([obj['check'] for obj in objects[:-1]], ['ok', 'ok', 'bad'] * 2 + ['ok', 'ok'])
        self.assertEqual(names, self.NAMES)


DRAW, CLEAR = b'\rstreamscan: ', b'\r\x1b[K'


def scan_progress(path, options, terminal, draws_before_output=0):
    """Status, standard error (a pseudo-terminal or a pipe) and output of a scan whose output is read only
    after draws_before_output lines: one that prints more than a pipe holds waits until then, still drawing."""
    reading, writing = pty.openpty() if terminal else os.pipe()
    process = subprocess.Popen(COMMAND + options + [path], stdout=subprocess.PIPE, stderr=writing)
    os.close(writing)
    output = []
    drain = threading.Thread(target=lambda: output.append(process.stdout.read()))
    drawn = b''
    while True:
        if drain.ident is None and drawn.count(DRAW) >= draws_before_output:
            drain.start()
        if not select.select([reading], [], [], 120)[0]:
            process.kill()
            raise AssertionError('no progress in two minutes: %r' % drawn[-200:])
        try:
            piece = os.read(reading, 65536)
        except OSError:  # a pseudo-terminal whose other side has closed
            break
        if not piece:
            break
        drawn += piece
    os.close(reading)
    drain.join()
    process.stdout.close()
    return process.wait(), drawn, output[0]


class ProgressLine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.folder.cleanup)
        cls.small, cls.large = (os.path.join(cls.folder.name, name) for name in ('small', 'large'))
        # More lines than a pipe holds; the large file is past 64 MiB with zeros.
        for path in (cls.small, cls.large):
            with open(path, 'wb') as out:
                out.write(gzip_member(b'member', bytes(64)) * 4000)
        os.truncate(cls.large, (64 << 20) + 1)

    def test_line_is_redrawn_while_the_scan_runs_and_cleared_at_its_end(self):
        status, drawn, output = scan_progress(self.large, [], True, draws_before_output=2)
        self.assertEqual(status, 0)
        self.assertGreaterEqual(drawn.count(DRAW), 2)
        self.assertRegex(drawn.split(DRAW)[1].decode(),
                         r'^[\d.]+ MiB of 64\.0 MiB \([\d.]+%\), [\d.]+ MB/s, \d+ streams, [^\r]*left( unknown)?\x1b\[K$')
        self.assertTrue(drawn.endswith(CLEAR), drawn[-100:])
        self.assertEqual((output.count(b'\n'), output.count(b'\r')), (4000, 0))

    def test_line_is_drawn_on_a_terminal_for_a_large_scan_or_when_asked(self):
        for terminal, path, options, drawn in [(True, self.small, [], False),
                                               (True, self.large, ['--no-progress'], False),
                                               (False, self.large, [], False),
                                               (False, self.small, ['--progress'], True)]:
            with self.subTest(terminal=terminal, path=path, options=options):
                status, text, _ = scan_progress(path, options, terminal)
                self.assertEqual((status, text.startswith(DRAW) and text.endswith(CLEAR), text == b''),
                                 (0, drawn, not drawn), text[-100:])


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
