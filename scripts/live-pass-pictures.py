#!/usr/bin/env python3
"""Pictures of the window during a live pass from a real Dire Wolf, shared
with a local SiDS server and a local MQTT broker: the whole screen while the
frames arrive (values crossing the limits, the sharing counts in the status
line) and again after the link has fallen silent (stale boxes). For looking
at the window as a user does; run under a display:

    xvfb-run -a -s "-screen 0 1280x900x24" scripts/live-pass-pictures.py BUILD_DIR OUT_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "direwolf"))
sys.path.insert(0, os.path.join(ROOT, "tests", "share"))
import direwolf_kiss  # noqa: E402
from share_servers import Broker, SidsServer  # noqa: E402

VOLTS_PER_COUNT = 0.009971  # Battery Volt: frame positions 29 and 30
STALE_AFTER = 8


def type1_frame(volts):
    frame = bytearray(51)
    frame[17:20] = b"\x01\x01\x01"
    raw = round(volts / VOLTS_PER_COUNT)
    frame[28], frame[29] = raw >> 8, raw & 0xFF
    return bytes(frame)


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=True)
    print(path)


def main():
    build, out = (os.path.abspath(arg) for arg in sys.argv[1:3])
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp()
    env = dict(os.environ, HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"), TZ="UTC", LC_ALL="C.UTF-8")
    config = os.path.join(work, "config", "sorvane-hk")
    os.makedirs(config)
    server = SidsServer(os.path.join(work, "sids"))
    broker = Broker(os.path.join(work, "broker"))
    # The station and both destinations switched on, as the Station dialog keeps them.
    with open(os.path.join(config, "sorvane-hk.conf"), "w") as f:
        f.write("[Share]\ncallsign=DL1ABC\nlatitude=48.1375\nlongitude=11.575\nnoradId=43017\n"
                "servers\\1\\url=%s\nservers\\1\\enabled=true\nservers\\size=1\n"
                "mqttUrl=mqtt://127.0.0.1:%d/sorvane-hk\nmqttEnabled=true\n" % (server.url, broker.port))
    # A program folder of its own, so that its limits file is the one read.
    program = os.path.join(work, "program")
    os.makedirs(program)
    shutil.copy(os.path.join(build, "bin", "sorvane-hk"), program)
    with open(os.path.join(program, "limits.ini"), "w") as f:
        f.write("Battery Volt = 6.0, 6.6, 8.2, 8.4\nstale after = %d\n" % STALE_AFTER)

    volts = [7.4, 7.6, 8.3, 8.3, 8.5, 8.5, 7.9, 6.4, 5.9, 5.9, 7.4, 7.4]
    audio = os.path.join(work, "audio")
    os.makedirs(audio)
    sound = direwolf_kiss.make_audio([type1_frame(v) for v in volts], audio)
    wolf = direwolf_kiss.DireWolf(audio)
    window = None
    try:
        wolf.wait_listening()
        window = subprocess.Popen([os.path.join(program, "sorvane-hk"), "--listen=127.0.0.1:%d" % wolf.port],
                                  cwd=work, env=env)
        time.sleep(3 + direwolf_kiss.CLIENT_SETTLE_SECONDS)
        # Enlarged, so that the status line shows the sharing counts too.
        subprocess.run(["xdotool", "search", "--sync", "--name", "SorvaneSat-1", "windowsize", "1270", "880", "windowmove", "0", "0"],
                       env=env, check=False)
        wolf.process.stdin.write(sound)
        wolf.process.stdin.flush()
        time.sleep(3)
        screenshot(os.path.join(out, "live-pass-sharing.png"))
        time.sleep(STALE_AFTER + 2)
        screenshot(os.path.join(out, "live-pass-silent.png"))
        print("SiDS server got %d posts" % len(server.posts()))
    finally:
        if window:
            window.terminate()
            window.wait()
        wolf.stop()
        server.stop()
        broker.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
