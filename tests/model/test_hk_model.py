"""Known values checked on the reference model itself, so that the model is tested too."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hk_model as m  # noqa: E402


def hk_frame(frame_type, fields, type_bytes=None):
    """A 51-byte HK frame: fields maps frame positions (1-based) to bytes."""
    frame = bytearray(51)
    frame[17:20] = bytes(type_bytes or (frame_type,) * 3)
    for position, byte in fields.items():
        frame[position - 1] = byte
    return bytes(frame)


def chunk(frame):
    """The frame, one trailing byte, escaped, then FEND."""
    out = bytearray()
    for byte in frame + b"\x00":
        out += {m.FEND: b"\xdb\xdc", m.FESC: b"\xdb\xdd"}.get(byte, bytes([byte]))
    return bytes(out) + b"\xc0"


def decode_one(frame_type, fields, decoder=None):
    decoder = decoder or m.Decoder()
    decoder.reset_counts()
    decoder.read_kiss_file("t.kss", chunk(hk_frame(frame_type, fields)), bytearray())
    return decoder, decoder.record(frame_type, 1)


class ReaderTest(unittest.TestCase):
    def test_unescape_table(self):
        cases = [
            (b"\xdb\xdc", b"\xc0"), (b"\xdb\xdd", b"\xdb"), (b"\xdb\xdd\xdc", b"\xdb\xdc"),
            (b"\xdb\x41", b"\xdb\x41"), (b"\xdb\xdb\xdc", b"\xdb\xc0"), (b"\x01\xdb", b"\x01\xdb"),
        ]
        for raw, expected in cases:
            with self.subTest(raw=raw):
                self.assertEqual(m.unescape(raw), expected)

    def test_splitting_drops_tail_and_keeps_leading_bytes(self):
        chunks = m.split_chunks(b"\x01\x02\xc0\xc0\x03\xc0\x04")
        self.assertEqual(chunks, [(0, b"\x01\x02"), (3, b""), (4, b"\x03")])
        self.assertEqual(m.split_chunks(b"\x01\x02"), [])

    def test_debug_lines_and_side_file(self):
        decoder = m.Decoder()
        side = bytearray()
        frame20 = bytes(17) + b"\x0a\xff\x00"
        decoder.read_kiss_file("t.kss", b"\x09\xc0" + chunk(frame20) + chunk(bytes(17)), side)
        self.assertEqual(bytes(decoder.debug_listing), b"000 | \r\n020 | 0A FF 00 \r\n017 | \r\n")
        self.assertEqual(bytes(side), b"\x0a\xff\x00")

    def test_timestamp_keeps_19_characters(self):
        decoder = m.Decoder()
        decoder.read_kiss_file("t.kss", chunk(b"\x09" + b"A" * 25), bytearray())
        self.assertEqual(decoder.rx_timestamp, b"A" * 19)
        decoder.read_kiss_file("t.kss", chunk(b"\x09" + b"0123456789"), bytearray())
        self.assertEqual(decoder.rx_timestamp, b"0123456789")
        decoder.read_kiss_file("t.kss", chunk(b"\x09"), bytearray())
        self.assertEqual(decoder.rx_timestamp, b"")

    def test_frame_lengths_decoded_only_at_51(self):
        decoder = m.Decoder()
        decoder.reset_counts()
        one = hk_frame(1, {})
        decoder.read_kiss_file("t.kss", chunk(one[:50]) + chunk(one) + chunk(one + b"\x01"), bytearray())
        self.assertEqual(decoder.counts[1], 1)

    def test_frame_of_512_is_read_and_513_fails(self):
        decoder = m.Decoder()
        decoder.read_kiss_file("t.kss", chunk(bytes(512)), bytearray())
        self.assertEqual(decoder.frame_length, 512)
        with self.assertRaises(m.CaptureFailure):
            decoder.read_kiss_file("t.kss", chunk(bytes(513)), bytearray())

    def test_side_file_path(self):
        self.assertEqual(m.side_file_path("/cap/kss/pass.kss"), "/cap/kss/pass.bin")
        self.assertEqual(m.side_file_path("/cap/akssb.kss"), "/cap/abinb.bin")
        self.assertEqual(m.side_file_path("/cap/PASS.KSS"), "/cap/PASS.KSS.bin")

    def test_output_paths_stay_in_the_capture_folder(self):
        self.assertEqual(m.output_path("/cap/pass.2019.kss", ".csv"), "/cap/pass.csv")
        self.assertEqual(m.output_path("/cap.v2/pass.kss", ".tlm"), "/cap.v2/pass.tlm")
        self.assertEqual(m.output_path("/cap/pass", ".csv"), "/cap/pass.csv")


class DecoderTest(unittest.TestCase):
    def test_on_board_time(self):
        _, record = decode_one(1, {23: 19, 24: 1, 25: 22, 26: 8, 27: 5, 28: 9})
        self.assertEqual(record.hk_time, b"2019/01/22 08:05:09")
        self.assertEqual(record.values[2], 22 * 2**24 + 8 * 2**16 + 5 * 2**8 + 9)
        _, record = decode_one(1, {24: 100})
        self.assertEqual(record.hk_time, b"2000/100/00 00:00:00")

    def test_signed_and_scaled_channels(self):
        _, record = decode_one(2, {28: 0xFF, 29: 0xFE, 44: 0x80, 45: 0x00, 30: 200})
        self.assertEqual(record.values[20], -2 * 0.372434 - 273.15)
        self.assertEqual(record.values[34], 16 * -32768 / 32767)
        self.assertLess(record.values[34], -16)
        self.assertEqual(record.values[21], (200 * 2493 / 1023 - 424) / 6.25)
        self.assertAlmostEqual(record.values[21], 10.1, places=1)
        self.assertEqual(record.values[22], -424 / 6.25)
        _, record = decode_one(4, {46: 0xFF, 47: 0xFF})
        self.assertEqual(record.values[68], 3.3 * 65535 / 65535 * 7.8)
        self.assertAlmostEqual(record.values[68], 3.3 * 7.8, places=12)

    def test_thermistor_reference_values(self):
        for x, celsius, places in [(1, 150, -1), (59, 25.1, 1), (60, 24.7, 1), (128, 2.5, 1), (254, -68.5, 1)]:
            with self.subTest(x=x):
                self.assertAlmostEqual(m.thermistor_temp8(x), celsius, places=places)
        for x, celsius, places in [(238, 25, 0), (512, 2.6, 1), (1023, -81, 0)]:
            with self.subTest(x=x):
                self.assertAlmostEqual(m.thermistor_temp10(x), celsius, places=places)

    def test_failing_conversions_keep_the_earlier_value(self):
        decoder, record = decode_one(2, {32: 60, 36: 0x03, 37: 0xFF, 24: 1})
        self.assertAlmostEqual(record.values[23], 24.7, places=1)
        self.assertAlmostEqual(record.values[27], -81, places=0)
        for reading in (0, 1024, 40000):
            for byte in (0, 255):
                decoder, record = decode_one(2, {32: byte, 36: reading >> 8, 37: reading & 0xFF, 24: 2}, decoder)
                self.assertAlmostEqual(record.values[23], 24.7, places=1)
                self.assertAlmostEqual(record.values[27], -81, places=0)
                self.assertEqual(record.values[18], 2 * 256 * 0.0009775 * 1000)

    def test_ignored_type_bytes(self):
        for type_bytes in [(1, 1, 2), (2, 1, 1), (0, 0, 0), (5, 5, 5)]:
            with self.subTest(type_bytes=type_bytes):
                decoder = m.Decoder()
                decoder.reset_counts()
                decoder.read_kiss_file("t.kss", chunk(hk_frame(1, {}, type_bytes)), bytearray())
                self.assertEqual(decoder.counts, {1: 0, 2: 0, 3: 0, 4: 0})

    def test_capacity_and_records_kept_between_loads(self):
        decoder = m.Decoder()
        decoder.reset_counts()
        frames = b"".join(chunk(hk_frame(3, {24: n % 256})) for n in range(1001))
        decoder.read_kiss_file("t.kss", frames, bytearray())
        self.assertEqual(decoder.counts[3], 1001)
        self.assertEqual(decoder.record(3, 1000).values[40], 999 % 256)
        self.assertIsNone(decoder.record(3, 1001))
        decoder.reset_counts()
        decoder.read_kiss_file("t.kss", chunk(hk_frame(3, {24: 77})), bytearray())
        self.assertEqual(decoder.counts[3], 1)
        self.assertEqual(decoder.record(3, 1).values[40], 77)
        self.assertEqual(decoder.record(3, 2).values[40], 1)


class TextTest(unittest.TestCase):
    def test_value_texts(self):
        cases = [
            (0, 0, "0x0"), (0, 31, "0x1F"), (6, 65535, "0xFFFF"), (2, 4294967295, "4294967295"),
            (11, 2, "YES"), (11, 2.5, "NO"), (12, 1, "NO"), (13, 0, "NO"),
            (3, -2.5, "-2.50"), (3, 7.5, "7.50"), (3, 1000, "1000.00"), (3, 0, "0.00"),
            (34, 0.125, "0.13"), (34, -0.125, "-0.13"), (34, -0.0004, "-0.00"), (34, 2.675, "2.67"),
            (4, 825 * 5.237, "4320.52"), (34, 4.625, "4.63"), (34, -4.375, "-4.38"),
        ]
        for channel, value, text in cases:
            with self.subTest(channel=channel, value=value):
                self.assertEqual(m.value_text(channel, value), text)

    def test_csv_number_text(self):
        cases = [(42.0, "42"), (12.5, "12.5"), (0.5, "0.5"), (-3.25, "-3.25"), (1e20, "1E+20"),
                 (1e-5, "1E-05"), (0.0001, "0.0001"), (123456789012345.0, "123456789012345"),
                 (0.1 + 0.2, "0.3"), (4294967295.0, "4294967295")]
        for value, text in cases:
            with self.subTest(value=value):
                self.assertEqual(m.csv_number_text(value), text)

    def test_csv_text_cell(self):
        cases = [
            (b"2019-01-22 08:05:10", b"2019-01-22 08:05:10"),
            (b"", b""),
            (b"a;b\r\nc\"=cmd|x", b'"a;b\r\nc""=cmd|x"'),
            (b'=HYPERLINK("x")', b'"\'=HYPERLINK(""x"")"'),
            (b"@A1", b"'@A1"),
            (b"-", b"'-"),
            (b"-20", b"-20"),
            (b"+1,5e-3", b"+1,5e-3"),
            (b"-1e", b"'-1e"),
            (b"nul\0", b"nul "),
            (b"\xb2\x1b", b"\xb2\x1b"),
        ]
        for text, cell in cases:
            self.assertEqual(m.csv_text_cell(text), cell, text)

    def test_report_lines(self):
        report = m.report_file(["v"] * m.CHANNEL_COUNT).split(b"\r\n")
        self.assertEqual(len(report), 73)
        self.assertEqual(report[-1], b"")
        self.assertEqual(len(report[1]), 62)
        self.assertEqual(report[3], b"Last Exec ID      : v ")
        self.assertEqual(report[5], b"HK Data Time      : v ")
        self.assertEqual(report[3 + 46], b"Power Ext CAM Volt: v V")
        self.assertEqual(report[3 + 54], b"Cutter Membrane Volt: v V")
        self.assertEqual(report[3 + 34], b"Acceleration X    : v m/s\xb2")

    def test_scroll_bar_stays_in_its_range(self):
        window = m.Window(m.Decoder())
        window.open_command()
        window.refresh_after_file()
        self.assertEqual(window.scroll_value, 0)
        self.assertEqual(window.texts[3], "")
        self.assertEqual(window.texts[11], "YES")
        window.decoder.counts[1] = 5
        window.refresh_after_file()
        self.assertEqual(window.scroll_value, 1)
        self.assertEqual(window.texts[3], "0.00")
        window.move_scroll_bar(4)
        window.decoder.counts[1] = 40000
        window.refresh_after_file()
        self.assertEqual((window.scroll_max, window.scroll_value), (5, 4))


if __name__ == "__main__":
    unittest.main()
