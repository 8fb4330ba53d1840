"""Reference model of the HK decoder, written independently of the C++ engine.

It follows the program's own rules step by step: the KISS capture reader
(splitting, unescaping, FrameLength, timestamps, debug lines, side files), the
HK frame decoder (every formula left to right in double precision), the record
store (1000 records per table, counts that run on, records never erased), the
value texts of the record view, the CSV file and the telemetry report.
check_against_cli.py compares it with sorvane-hk-cli byte for byte.

Texts built from capture bytes are kept as bytes (one byte is one 8-bit
character); the files the model produces are bytes too.
"""

from decimal import ROUND_HALF_UP, Decimal
import math
import os
import re

FEND = 0xC0   # KISS frame end
FESC = 0xDB   # KISS frame escape
TFEND = 0xDC  # transposed frame end
TFESC = 0xDD  # transposed frame escape

FRAME_BUFFER_LAST = 512    # FrameBuffer has the positions 0 to 512
HK_FRAME_LENGTH = 51       # received frames of this length are decoded
TIMESTAMP_COMMAND = 9      # KISS command byte of a timestamp frame
RX_TIMESTAMP_MAX = 19      # characters kept of a timestamp text
PAYLOAD_FIRST = 18         # first payload position of a frame
TABLE_CAPACITY = 1000      # records per HkTable
CHANNEL_COUNT = 69

CSV_DECIMALS = 15          # significant digits of the CSV number text
REPORT_CAPTION_WIDTH = 18  # PadRight width of the captions in the report
REPORT_BANNER = b"SorvaneSat-1 HK Telemetry1 Decoder   decoded by ground station"
REPORT_RULE = b"=" * 62
CRLF = b"\r\n"

CAPTIONS = [
    "Last Exec ID", "OBC Cmd Status", "HK Data Time ", "Battery Volt",
    "Battery Curr", "Battery Status", "EPS Switch Status", "EPS Bus Status",
    "Stellate Mode", "SAP Voltage", "SAP Current", "Solar +X Pwr",
    "Solar -X Pwr", "Solar +Y Pwr", "Solar -Y Pwr", "Solar -Z Pwr",
    "Solar +X Curr", "Solar -X Curr", "Solar +Y Curr", "Solar -Y Curr",
    "EPS Temp", "OBC Temp #1", "OBC Temp #2", "5.8G PA Temp",
    "5.8G Plate Temp", "TX Temp", "RX Temp", "Batt MB Temp", "CI Board Temp",
    "Panel +Y Temp", "Panel +X Temp", "Panel -X Temp", "OBC GPU Temp",
    "Panel -Y Temp", "Acceleration X", "Acceleration Y", "Acceleration Z",
    "Ang Velocity X", "Ang Velocity Y", "Ang Velocity Z", "PasPi latest Cmd",
    "RasPi Mode", "Motor Volt", "Motor Curr", "12V Power Volt",
    "12V Power Curr", "Power Ext CAM Volt", "Power Ext CAM Curr",
    "Power LED Volt", "Power LED Curr", "Power 5.8GHZ Volt",
    "Power 5.8GHZ Curr", "Power MDC Volt", "Power MDC Curr",
    "Cutter Membrane Volt", "Cutter Membrane Curr", "Cutter Antenna Volt",
    "Cutter Antenna Curr", "EPS 3V3 Volt", "EPS 3V3 Curr", "EPS 5V Volt",
    "EPS 5V Curr", "EPS 12V Volt", "EPS 12V Curr", "BCR 1 Volt", "BCR 2 Volt",
    "BCR 3 Volt", "SAP 5 Curr", "5.8G 12V Volt",
]
assert len(CAPTIONS) == CHANNEL_COUNT

_UNIT_CHANNELS = {
    "V": [3, 9, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64, 65, 66, 68],
    "mA": [4, 10, 16, 17, 18, 19, 43, 45, 47, 49, 51, 53, 55, 57, 59, 61, 63, 67],
    "C": list(range(20, 34)),
    "m/s\u00b2": [34, 35, 36],
    "deg/s": [37, 38, 39],
}
UNITS = [""] * CHANNEL_COUNT
for _unit, _channels in _UNIT_CHANNELS.items():
    for _channel in _channels:
        UNITS[_channel] = _unit

# Files are 8-bit text in the Windows-1252 code page ("²" is the byte 0xB2).
TEXT_CODEC = "cp1252"


def channel_group(channel):
    """Frame type (1 to 4) whose table holds the channel; None outside 0..68."""
    if 0 <= channel <= 15:
        return 1
    if 16 <= channel <= 37:
        return 2
    if 38 <= channel <= 54:
        return 3
    if 55 <= channel <= 68:
        return 4
    return None


class CaptureFailure(Exception):
    """A capture could not be read whole; the batch ends at this file."""

    def __init__(self, path, offset, reason):
        super().__init__(f"{path}: byte {offset}: {reason}")
        self.path = path
        self.offset = offset
        self.reason = reason


class ConversionFailure(Exception):
    """A conversion formula has no value for its reading; the slot keeps its value."""


# ---------------------------------------------------------------- capture reader

def split_chunks(content):
    """Chunks of a capture: (offset of the chunk, its raw bytes); bytes after the last FEND are dropped."""
    chunks = []
    start = 0
    for index, byte in enumerate(content):
        if byte == FEND:
            chunks.append((start, content[start:index]))
            start = index + 1
    return chunks


def unescape(chunk):
    """One pass from left to right; an FESC not followed by TFEND/TFESC consumes only itself."""
    out = bytearray()
    i = 0
    while i < len(chunk):
        byte = chunk[i]
        if byte == FESC and i + 1 < len(chunk) and chunk[i + 1] == TFEND:
            out.append(FEND)
            i += 2
        elif byte == FESC and i + 1 < len(chunk) and chunk[i + 1] == TFESC:
            out.append(FESC)
            i += 2
        else:
            out.append(byte)
            i += 1
    return bytes(out)


def byte_to_hex(byte):
    return b"%02X" % byte


def debug_line(frame_buffer, frame_length):
    """'000' pattern of the length, ' | ', each payload byte in hex and a blank, CR LF."""
    line = b"%03d | " % frame_length
    for position in range(PAYLOAD_FIRST, frame_length + 1):
        line += byte_to_hex(frame_buffer[position]) + b" "
    return line + CRLF


def side_file_path(input_path):
    """Every 'kss' of the file name (case-sensitive) becomes 'bin'.

    Folder names are left alone, so the side file always lies beside its
    capture (kss/pass.kss gives kss/pass.bin). A name without 'kss' would name
    the capture itself; '.bin' is appended to it then (PASS.KSS.bin).
    """
    folder, name = os.path.split(input_path)
    side = name.replace("kss", "bin")
    return os.path.join(folder, side if side != name else name + ".bin")


# ---------------------------------------------------------------- field readers

def assemble_integer(data, first, last, unsigned):
    """AssembleInteger over a dict/array with positions; first is least significant."""
    result = float(data[first])
    weight = 1.0
    for i in range(first + 1, last + 1):
        weight = weight * 256.0
        if i < last:
            result = result + data[i] * weight
        elif data[i] > 127 and not unsigned:
            result = result + (data[i] - 256) * weight
        else:
            result = result + data[i] * weight
    return result


def read_u8(buf, p):
    return buf[p]


def read_u16be(buf, p):
    return assemble_integer({1: buf[p + 1], 2: buf[p]}, 1, 2, True)


def read_s16be(buf, p):
    return assemble_integer({1: buf[p + 1], 2: buf[p]}, 1, 2, False)


def read_u32be(buf, p):
    return assemble_integer({1: buf[p + 3], 2: buf[p + 2], 3: buf[p + 1], 4: buf[p]}, 1, 4, True)


THERMISTOR_A = 1.0 / 4390.0    # 1 / beta of the thermistor, beta = 4390 K
THERMISTOR_B = 1.0 / 298.15    # 1 / T0, T0 = 25 C in kelvin


def _thermistor(x, full_scale):
    divisor = full_scale - x
    if divisor == 0:
        raise ConversionFailure("division by zero")
    ratio = 330.0 * x / divisor / 100.0
    if ratio <= 0.0:
        raise ConversionFailure("logarithm of a number not above 0")
    return 1.0 / (THERMISTOR_A * math.log(ratio) + THERMISTOR_B) - 273.15


def thermistor_temp8(x):
    return _thermistor(float(x), 255.0)


def thermistor_temp10(x):
    return _thermistor(float(x), 1024.0)


def to_int16(value):
    if value > 32767 or value < -32768:
        raise ConversionFailure("does not fit a 16-bit integer")
    return value


def _t8(v):
    return thermistor_temp8(v)


def _t10_of_u16(v):
    return thermistor_temp10(to_int16(v))


def _obc_temp(v):
    return (v * 2493.0 / 1023.0 - 424.0) / 6.25


# (first position, reader, channel, formula) per frame type, in channel order.
FIELD_TABLES = {
    1: [
        (21, read_u8, 0, lambda v: v),
        (22, read_u8, 1, lambda v: v),
        (25, read_u32be, 2, lambda v: v),
        (29, read_u16be, 3, lambda v: v * 0.009971),
        (31, read_u16be, 4, lambda v: v * 5.237),
        (33, read_u8, 5, lambda v: v),
        (34, read_u16be, 6, lambda v: v),
        (36, read_u8, 7, lambda v: v),
        (37, read_u8, 8, lambda v: v),
        (38, read_u16be, 9, lambda v: v * 0.008993157),
        (40, read_u16be, 10, lambda v: v * 0.014662757 * 1000.0),
        (42, read_u16be, 11, lambda v: v),
        (44, read_u16be, 12, lambda v: v),
        (46, read_u16be, 13, lambda v: v),
        (48, read_u16be, 14, lambda v: v),
        (50, read_u16be, 15, lambda v: v),
    ],
    2: [
        (22, read_u16be, 17, lambda v: v * 0.0009775 * 1000.0),
        (24, read_u16be, 18, lambda v: v * 0.0009775 * 1000.0),
        (26, read_u16be, 19, lambda v: v * 0.0009775 * 1000.0),
        (28, read_s16be, 20, lambda v: v * 0.372434 - 273.15),
        (30, read_u8, 21, _obc_temp),
        (31, read_u8, 22, _obc_temp),
        (32, read_u8, 23, _t8),
        (33, read_u8, 24, _t8),
        (34, read_u8, 25, _t8),
        (35, read_u8, 26, _t8),
        (36, read_u16be, 27, _t10_of_u16),
        (38, read_u8, 28, _t8),
        (39, read_u8, 29, _t8),
        (40, read_u8, 30, _t8),
        (41, read_u8, 31, _t8),
        (42, read_u8, 32, _t8),
        (43, read_u8, 33, _t8),
        (44, read_s16be, 34, lambda v: 16.0 * v / 32767.0),
        (46, read_s16be, 35, lambda v: 16.0 * v / 32767.0),
        (48, read_s16be, 36, lambda v: 16.0 * v / 32767.0),
        (50, read_s16be, 37, lambda v: 3200.0 * v / 32767.0),
    ],
    3: [
        (22, read_s16be, 39, lambda v: 3200.0 * v / 32767.0),
        (24, read_u8, 40, lambda v: v),
        (25, read_u8, 41, lambda v: v),
        (26, read_u16be, 42, lambda v: v * 0.01349),
        (28, read_u16be, 43, lambda v: v * 0.001328 * 1000.0),
        (30, read_u16be, 44, lambda v: v * 0.01349),
        (32, read_u16be, 45, lambda v: v * 0.001328 * 1000.0),
        (34, read_u16be, 46, lambda v: v * 0.005865),
        (36, read_u16be, 47, lambda v: v * 0.001328 * 1000.0),
        (38, read_u16be, 48, lambda v: v * 0.005865),
        (40, read_u16be, 49, lambda v: v * 0.001328 * 1000.0),
        (42, read_u16be, 50, lambda v: v * 0.005865),
        (44, read_u16be, 51, lambda v: v * 0.001328 * 1000.0),
        (46, read_u16be, 52, lambda v: v * 0.004311),
        (48, read_u16be, 53, lambda v: v * 0.001328 * 1000.0),
        (50, read_u16be, 54, lambda v: v * 0.004311),
    ],
    4: [
        (22, read_u16be, 56, lambda v: v * 0.004311),
        (24, read_u16be, 57, lambda v: v * 0.001328 * 1000.0),
        (26, read_u16be, 58, lambda v: v * 0.003988),
        (28, read_u16be, 59, lambda v: v * 0.005237 * 1000.0),
        (30, read_u16be, 60, lambda v: v * 0.005865),
        (32, read_u16be, 61, lambda v: v * 0.005237 * 1000.0),
        (34, read_u16be, 62, lambda v: v * 0.01349),
        (36, read_u16be, 63, lambda v: v * 0.00207 * 1000.0),
        (38, read_u16be, 64, lambda v: v * 0.0249),
        (40, read_u16be, 65, lambda v: v * 0.0249),
        (42, read_u16be, 66, lambda v: v * 0.0249),
        (44, read_u16be, 67, lambda v: v * 0.0009755 * 1000.0),
        (46, read_u16be, 68, lambda v: 3.3 * v / 65535.0 * 7.8),
    ],
}


def hk_time_text(buf):
    """On-board time of a type-1 frame from positions 23 to 28."""
    return b"%d/%02d/%02d %02d:%02d:%02d" % (2000 + buf[23], buf[24], buf[25], buf[26], buf[27], buf[28])


# ---------------------------------------------------------------- decoder state

class HkRecord:
    __slots__ = ("rx_time", "values", "hk_time")

    def __init__(self):
        self.rx_time = b""
        self.values = [0.0] * CHANNEL_COUNT
        self.hk_time = b""


class Decoder:
    """Module-level state of one run: reader state, the four tables and their counts."""

    def __init__(self):
        self.frame_buffer = bytearray(FRAME_BUFFER_LAST + 1)
        self.frame_length = 0
        self.rx_timestamp = b""
        self.debug_listing = bytearray()
        self.tables = {n: [HkRecord() for _ in range(TABLE_CAPACITY)] for n in (1, 2, 3, 4)}
        # Counts 1 to 3 have no value before the first open command; 4 is a number.
        self.counts = {1: None, 2: None, 3: None, 4: 0}

    def reset_counts(self):
        for n in self.counts:
            self.counts[n] = 0

    def count(self, frame_type):
        return self.counts[frame_type] or 0

    def record(self, frame_type, position):
        """The record at a position, or None outside 1..1000 (the read fails)."""
        if 1 <= position <= TABLE_CAPACITY:
            return self.tables[frame_type][position - 1]
        return None

    def read_kiss_file(self, path, content, side):
        """`ReadKissFile`: appends the payloads to side; raises CaptureFailure (side keeps what was written)."""
        for offset, chunk in split_chunks(content):
            if not chunk:
                continue
            frame = unescape(chunk)
            length = len(frame) - 1
            if length > 32767:
                raise CaptureFailure(path, offset, "frame length does not fit FrameLength")
            self.frame_length = length
            for position in range(1, length + 1):
                if position > FRAME_BUFFER_LAST:
                    raise CaptureFailure(path, offset, "frame longer than 512 bytes")
                self.frame_buffer[position] = frame[position - 1]
            if length >= 1 and self.frame_buffer[1] == TIMESTAMP_COMMAND:
                self.read_rx_timestamp()
                continue
            self.debug_listing += debug_line(self.frame_buffer, length)
            side += self.frame_buffer[PAYLOAD_FIRST:length + 1]
            if length == HK_FRAME_LENGTH:
                self.decode_hk_frame()

    def read_rx_timestamp(self):
        text = bytes(self.frame_buffer[2:self.frame_length + 1])
        self.rx_timestamp = text[:RX_TIMESTAMP_MAX]

    def decode_hk_frame(self):
        buf = self.frame_buffer
        if buf[18] != buf[19] or buf[19] != buf[20]:
            return
        frame_type = buf[18]
        if frame_type not in FIELD_TABLES:
            return
        self.counts[frame_type] = self.count(frame_type) + 1
        record = self.record(frame_type, self.counts[frame_type])
        if record is None:
            return
        record.rx_time = self.rx_timestamp
        if frame_type == 1:
            record.hk_time = hk_time_text(buf)
        for position, reader, channel, formula in FIELD_TABLES[frame_type]:
            try:
                value = formula(reader(buf, position))
            except ConversionFailure:
                continue
            assert math.isfinite(value)
            record.values[channel] = float(value)


# ---------------------------------------------------------------- value texts

def hex_text(value):
    return "0x%X" % int(value)


def digits_text(value):
    return "%d" % int(value)


def fixed2_text(value, decimal_separator="."):
    """Pattern "0.00": halves away from zero, at least one digit before the separator.

    The stored double itself is rounded: 825 x 5.237 is the double just below
    4320.525 and shows 4320.52; only a double that is exactly a half rounds up.
    """
    rounded = Decimal(value).quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)
    # A negative value keeps its "-" also when it rounds to zero (-0.0004 gives -0.00).
    return format(rounded, "f").replace(".", decimal_separator)


def yes_no_text(value):
    return "YES" if value == 2 else "NO"


def value_text(channel, value):
    if channel in (0, 6, 7, 8, 40, 41):
        return hex_text(value)
    if channel in (1, 2, 5):
        return digits_text(value)
    if 11 <= channel <= 15:
        return yes_no_text(value)
    return fixed2_text(value)


def csv_number_text(value):
    """General conversion: 15 significant digits, E+nn / E-nn exponent form."""
    text = "%.*G" % (CSV_DECIMALS, value)
    return "0" if text == "-0" else text


# ---------------------------------------------------------------- window model

class Window:
    """The parts of the main window that the report reads: value boxes and the scroll bar."""

    def __init__(self, decoder):
        self.decoder = decoder
        self.texts = [""] * CHANNEL_COUNT
        self.scroll_value = 1
        self.scroll_max = 32767

    def open_command(self):
        self.texts = [""] * CHANNEL_COUNT
        self.decoder.reset_counts()

    def refresh_after_file(self):
        """Select channel 5 (scroll maximum = count 1), then show the record at the bar.

        A count above 32767 does not fit the 16-bit maximum: that step fails and
        the bar keeps its range and value. A lower maximum pulls the value down
        with it (to 0 for a count of 0); once the maximum is 1 or more again, a
        value below the minimum of 1 comes back to 1.
        """
        count = self.decoder.count(1)
        if count <= 32767:
            self.scroll_max = count
            if self.scroll_value > self.scroll_max:
                self.scroll_value = self.scroll_max
            elif self.scroll_value < 1 <= self.scroll_max:
                self.scroll_value = 1
        self.show_record(self.scroll_value)

    def show_record(self, position):
        for channel in range(CHANNEL_COUNT):
            record = self.decoder.record(channel_group(channel), position)
            if record is None:
                if 11 <= channel <= 15:
                    self.texts[channel] = "YES"
                continue
            self.texts[channel] = value_text(channel, record.values[channel])

    def move_scroll_bar(self, position):
        self.scroll_value = position
        self.show_record(position)


class BatchResult:
    def __init__(self):
        self.side_files = {}       # side-file path -> content, for every file whose reading began
        self.failure = None        # CaptureFailure that ended the batch
        self.input_path = ""       # InputPath after the batch


def sort_batch(paths):
    """List3 order: ascending, ignoring case."""
    return sorted(paths, key=lambda p: (p.casefold(), p))


def load_batch(window, files):
    """The open command for a confirmed choice: files maps path -> content (None: no such file)."""
    result = BatchResult()
    window.open_command()
    for path in sort_batch(files):
        result.input_path = path
        if files[path] is None:
            # A path that names no file fails the batch there (nothing is written for it).
            result.failure = CaptureFailure(path, 0, "file not found")
            break
        side_path = side_file_path(path)
        side = bytearray()
        try:
            window.decoder.read_kiss_file(path, files[path], side)
        except CaptureFailure as failure:
            result.failure = failure
        result.side_files[side_path] = bytes(side)
        if result.failure:
            break
        window.refresh_after_file()
    return result


# ---------------------------------------------------------------- exports

NUMBER_TEXT = re.compile(rb"[+-]?(\d+([.,]\d*)?|[.,]\d+)([eE][+-]?\d+)?")


def csv_text_cell(text):
    """A text cell of the CSV file: NUL as a blank; a leading "'" before a text
    that starts with =, +, - or @ and is no number; in double quotes (inner
    quotes doubled) when it holds ;, ", CR or LF; else the bytes as they are."""
    formula = text[:1] in (b"=", b"+", b"-", b"@") and not NUMBER_TEXT.fullmatch(text)
    cell = text.replace(b"\0", b" ")
    if formula:
        cell = b"'" + cell
    if any(c in cell for c in b';"\r\n'):
        cell = b'"' + cell.replace(b'"', b'""') + b'"'
    return cell


def csv_file(decoder, decimal_separator="."):
    """The CSV file of the type-1 records; lines only for the stored records (1..1000)."""
    out = bytearray(b"time;")
    for caption in CAPTIONS:
        out += caption.encode(TEXT_CODEC) + b";"
    out += CRLF
    for position in range(1, min(decoder.count(1), TABLE_CAPACITY) + 1):
        record = decoder.record(1, position)
        out += csv_text_cell(record.rx_time) + b";"
        for value in record.values:
            out += csv_number_text(value).replace(".", decimal_separator).encode("ascii") + b";"
        out += CRLF
    return bytes(out)


def pad_right(text, width):
    return text + " " * (width - len(text)) if len(text) < width else text


def report_file(texts):
    """The telemetry report of the texts in the value boxes."""
    out = bytearray(REPORT_BANNER + CRLF + REPORT_RULE + CRLF + CRLF)
    for channel in range(CHANNEL_COUNT):
        line = pad_right(CAPTIONS[channel], REPORT_CAPTION_WIDTH) + ": " + texts[channel] + " " + UNITS[channel]
        out += line.encode(TEXT_CODEC) + CRLF
    return bytes(out)


def output_path(input_path, extension):
    """InputPath up to the first '.' of its file name, then the extension.

    Cutting in the file name keeps the output in the capture's folder also when
    a folder name holds a '.'; a name without '.' gets the extension appended.
    """
    folder, name = os.path.split(input_path)
    cut = name.find(".")
    return os.path.join(folder, name if cut < 0 else name[:cut]) + extension
