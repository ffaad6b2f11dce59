#!/usr/bin/env python3
"""Seeds the fuzz targets whose input is built rather than exported: radio frames,
Bluetooth notifications, boot-loader replies, repair backups, shell lines and command
requests. Usage: make_seeds.py CORPUS_DIR COMMAND_NAMES_FILE"""
import base64
import hashlib
import json
import os
import struct
import sys

SCRAMBLE = bytes([0xDA, 0xF5, 0x7A, 0x77, 0x1F, 0xE7, 0x78, 0x60, 0x89, 0xAB, 0xF6, 0x29, 0x3D, 0xDF, 0x1C, 0xD3])


def crc16_x25(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF


def frame(payload, scrambled):
    body = payload + struct.pack("<H", crc16_x25(payload))
    if scrambled:
        body = bytes(b ^ SCRAMBLE[i % 16] for i, b in enumerate(body))
    return b"\xAB\xCD" + struct.pack("<H", len(payload)) + body + b"\xDC\xBA"


def payload(command, body):
    return struct.pack("<HH", command, len(body)) + body


def write(corpus, target, name, data):
    os.makedirs(os.path.join(corpus, target), exist_ok=True)
    with open(os.path.join(corpus, target, name), "wb") as f:
        f.write(data)


def radio_frames(scrambled):
    read_reply = payload(0x02C4, struct.pack("<IH", 0x13000, 32) + b"\x00\x00" + bytes(range(32)))
    frames = {
        "handshake-reply": frame(payload(0x02BD, bytes(24)), scrambled),
        "read-reply": frame(read_reply, scrambled),
        "write-reply": frame(payload(0x02C6, struct.pack("<I", 0x13000)), scrambled),
        "unchecked-crc": frame(read_reply, scrambled)[:-4] + b"\xFF\xFF\xDC\xBA",
    }
    frames["noise-then-frame"] = b"\x00\xAB\x55\xAB\xCD\x02" + frames["read-reply"]
    frames["two-frames"] = frames["write-reply"] + frames["read-reply"]
    frames["cut-short"] = frames["read-reply"][:20]
    return frames


def seed_frames(corpus):
    for name, data in radio_frames(True).items():
        write(corpus, "serial_frames", name, data)
    # The Bluetooth target reads a length byte before each notification's value.
    for name, data in radio_frames(False).items():
        for mtu in (20, 182):
            chunks = [data[i:i + mtu] for i in range(0, len(data), mtu)]
            write(corpus, "bluetooth_notifications", f"{name}-mtu{mtu}",
                  b"".join(bytes([len(c)]) + c for c in chunks))


def seed_boot(corpus):
    version = b"BL8.01.10".ljust(16, b"\x00")
    ready = frame(struct.pack("<HH", 0x02C0, 32) + bytes(16) + version, True)
    ack = frame(struct.pack("<HHIHBB", 0x02C2, 8, 0x5A5A0001, 0, 0, 0), True)
    old_ack = frame(struct.pack("<HHIHBB", 0x02C2, 8, 0x5A5A0000, 0, 0, 0), True)
    write(corpus, "bootloader_replies", "ready-ack", ready + ack)
    write(corpus, "bootloader_replies", "noise-ready-old-ack-ack", b"\x13\x37" + ready + old_ack + ack)
    write(corpus, "bootloader_replies", "ready-only", ready)


def seed_repair(corpus):
    sectors = [{"address": 0x057000, "data": base64.b64encode(bytes(4096)).decode()},
               {"address": 0x060000, "data": base64.b64encode(bytes([0xFF]) * 4096).decode()}]
    for name, version, chosen in (("two-sectors", "8.01.49", sectors), ("other-family", "7.00.01", sectors[:1])):
        data = json.dumps({"format": "talvex-resource-repair-1", "version": version, "port": "/dev/ttyACM0",
                           "sectors": chosen}, separators=(",", ":"))
        digest = hashlib.sha256(data.encode()).hexdigest()
        write(corpus, "repair_backup", name, ('{"data":%s,"sha256":"%s"}\n' % (data, digest)).encode())


def seed_shell_lines(corpus):
    lines = [
        b'{"id":1,"call":"echo","args":{"a":[1,2,{"b":null}]}}\n{"cancel":1}\n',
        b'{"id":2,"call":"echo"}\r\n\n  \n{"dialog":3,"path":"/tmp/x"}\n{"dialog":4,"cancel":true}\n',
        b'{"id":5,"call":"missing"}\n[1,2]\n{"id":"x","call":"echo"}\nnot json\n',
        b'{"id":6,"call":"echo","args":"\xe4\xb8\xad\xff\xfe"}',
        b"[" * 70 + b"]" * 70 + b"\n",
        b'{"id":7,"call":"echo","args":"' + b"x" * 5000 + b'"}\n{"id":8,"call":"echo"}\n',
    ]
    for i, line in enumerate(lines):
        write(corpus, "stdio_lines", f"lines-{i}", line)


def seed_browser(corpus):
    requests = [
        b'\x00{"id":1,"call":"status","args":{}}',
        b'\x00{"id":2,"call":"readRegion","args":{"id":"general"}}',
        b'\x01{"name":"../radio backup.json"}',
        b'\x01{"key":"a1b2","bytes":12,"sha256":"00"}',
        b"\x02request=ab12&cancel=1&name=%E4%B8%AD%2F..%5Cx",
        b"\x02ticket=%zz&&=&a=b=c&+=+",
        b"\x03C:\\Users\\ham\\\xe4\xbf\xa1\xe9\x81\x93.csv",
        b"\x03..",
    ]
    for i, data in enumerate(requests):
        write(corpus, "browser_requests", f"request-{i}", data)


OFFICIAL_HEADER = ["序号", "名称", "接收频率[MHZ]", "发射频率[MHZ]", "亚音编码类型", "亚音编码", "亚音解码类型", "亚音解码",
                   "带宽", "功率", "繁忙禁发", "扫描列表", "Demode", "倒频", "静噪", "加密", "信令解码", "PTTID", "信令系统",
                   "信标源", "APRS PTT控制", "APRS发射信道"]
ENGLISH_HEADER = ["No.", "Name", "RX Freq[MHZ]", "TX Freq[MHZ]"] + [""] * 18


def official_row(k, name, rx, tx, tone=("Null", "")):
    return [str(k), name, rx, tx, tone[0], tone[1], "Null", "", "25K", "HighPower", "OFF", "Null", "FM", "OFF", "1",
            "OFF", "OFF", "OFF", "DTMF", "OFF", "Null", "Current Channel"]


def csv_text(rows):
    def cell(c):
        return '"%s"' % c.replace('"', '""') if any(x in c for x in ',"\n') else c
    return "".join(",".join(cell(c) for c in row) + "\r\n" for row in rows)


# The maker's layout by position, as its own program writes it (byte-order mark,
# CRLF); the demonstration radio holds a channel that layout cannot express.
def seed_official_csv(corpus):
    rows = [official_row(1, "CALL", "145.50000", "145.50000"),
            official_row(2, "RPT 1", "438.50000", "431.50000", ("CTCSS", "88.5")),
            [str(3)] + [""] * 21,
            official_row(4, "中文名", "146.52000", "146.52000")]
    text = "\ufeff" + csv_text([OFFICIAL_HEADER] + rows)
    for radio in (0, 1):
        write(corpus, "csv_import", f"official-radio{radio}.csv", bytes([radio]) + text.encode())
    write(corpus, "csv_import", "official-english.csv", b"\x00" + csv_text([ENGLISH_HEADER] + rows[:2]).encode())
    write(corpus, "csv_import", "official-gb18030.csv", b"\x00" + csv_text([OFFICIAL_HEADER] + rows).encode("gb18030"))


ARGS = [
    {},
    {"port": "/dev/ttyACM0"},
    {"id": "general"},
    {"id": "channels", "offset": 0, "length": 128},
    {"number": 1},
    {"numbers": [1, 2, 999]},
    {"edits": [{"number": 1, "name": "REPEATER", "rxFrequency": 438500000}]},
    {"password": "123456"},
    {"layout": "common"},
    {"token": "0123456789abcdef"},
]


# The target reads a command's name and a NUL before the arguments.
def seed_commands(corpus, names):
    for index, name in enumerate(names):
        for j in (0, 1 + index % (len(ARGS) - 1)):
            write(corpus, "command_requests", f"{name}-{j}", name.encode() + b"\0" + json.dumps(ARGS[j]).encode())
    write(corpus, "command_requests", "by-first-byte", b"\x05{}")


def main():
    corpus, names_file = sys.argv[1], sys.argv[2]
    seed_frames(corpus)
    seed_official_csv(corpus)
    seed_boot(corpus)
    seed_repair(corpus)
    seed_shell_lines(corpus)
    seed_browser(corpus)
    with open(names_file) as f:
        seed_commands(corpus, sorted(set(f.read().split())))


if __name__ == "__main__":
    main()
