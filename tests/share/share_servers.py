#!/usr/bin/env python3
"""The real components the sharing tests run against, all on 127.0.0.1 and
free ports, each stoppable and restartable on the same port:

  SidsServer   the local SiDS server (sids_server.py), plain or TLS
  Broker       a mosquitto broker, plain or TLS, anonymous or with a password
  Subscriber   mosquitto_sub, writing "TOPIC<TAB>PAYLOAD" lines to a file
  make_ca      a CA and a server certificate for 127.0.0.1 made with openssl

    share_servers.py ca DIR           makes DIR/ca.crt, DIR/server.crt, DIR/server.key
    share_servers.py broker DIR [--tls DIR]  runs a broker until standard input ends
"""
import json
import os
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on port %d" % port)


def make_ca(folder):
    """A CA, and a certificate of 127.0.0.1 and localhost signed by it."""
    os.makedirs(folder, exist_ok=True)
    path = lambda name: os.path.join(folder, name)  # noqa: E731
    run = lambda *args: subprocess.run(args, check=True, stdout=subprocess.DEVNULL,  # noqa: E731
                                       stderr=subprocess.DEVNULL)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("openssl", "req", "-x509", *ec, "-keyout", path("ca.key"), "-out", path("ca.crt"), "-days", "2",
        "-subj", "/CN=Sorvane test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", *ec, "-keyout", path("server.key"), "-out", path("server.csr"),
        "-subj", "/CN=127.0.0.1")
    with open(path("server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", path("server.csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"),
        "-CAcreateserial", "-out", path("server.crt"), "-days", "2", "-extfile", path("server.ext"))
    os.chmod(path("server.key"), 0o644)  # mosquitto may run as another user
    return folder


class SidsServer:
    def __init__(self, folder, tls_folder=None, quiet=False):
        os.makedirs(folder, exist_ok=True)
        self.log = os.path.join(folder, "posts.jsonl")
        self.mode_file = os.path.join(folder, "mode")
        self.tls_folder = tls_folder
        self.quiet = quiet
        self.port = 0
        self.process = None
        self.set_mode("201")
        open(self.log, "w").close()
        self.start()

    @property
    def url(self):
        return "%s://127.0.0.1:%d/sids" % ("https" if self.tls_folder else "http", self.port)

    def set_mode(self, mode):
        with open(self.mode_file, "w") as f:
            f.write(str(mode))

    def start(self):
        command = [sys.executable, os.path.join(HERE, "sids_server.py"), "--log", self.log,
                   "--mode-file", self.mode_file, "--port", str(self.port)]
        if self.tls_folder:
            command += ["--tls", os.path.join(self.tls_folder, "server.crt"),
                        os.path.join(self.tls_folder, "server.key")]
        if self.quiet:
            command.append("--quiet-log")
        for _ in range(50):
            self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
            line = self.process.stdout.readline()
            if line.startswith("PORT "):
                self.port = int(line.split()[1])
                return
            self.process.wait()
            time.sleep(0.1)  # the port of a restart may still be held for a moment
        raise RuntimeError("the SiDS server did not start")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait()

    def posts(self, status=None):
        with open(self.log) as f:
            lines = [json.loads(line) for line in f if line.strip()]
        return [p for p in lines if status is None or p["status"] == status]


class Broker:
    """mosquitto on a free port; `persistent` keeps its sessions and queued
    messages across a restart."""

    def __init__(self, folder, tls_folder=None, users=None, persistent=False):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.port = free_port()
        self.process = None
        conf = ["listener %d 127.0.0.1" % self.port,
                "persistence %s" % ("true" if persistent else "false"), "persistence_location %s/" % folder,
                "log_dest file %s/mosquitto.log" % folder,
                "max_queued_messages 0", "max_inflight_messages 0"]
        if users:
            passwords = os.path.join(folder, "passwords")
            open(passwords, "w").close()
            for user, password in users.items():
                subprocess.run(["mosquitto_passwd", "-b", passwords, user, password], check=True)
            conf += ["allow_anonymous false", "password_file " + passwords]
        else:
            conf.append("allow_anonymous true")
        if tls_folder:
            conf += ["cafile " + os.path.join(tls_folder, "ca.crt"),
                     "certfile " + os.path.join(tls_folder, "server.crt"),
                     "keyfile " + os.path.join(tls_folder, "server.key")]
        self.conf = os.path.join(folder, "mosquitto.conf")
        with open(self.conf, "w") as f:
            f.write("\n".join(conf) + "\n")
        if os.getuid() == 0:
            os.chmod(folder, 0o777)  # mosquitto started as root drops to its own user
        self.start()

    def start(self):
        self.process = subprocess.Popen(["mosquitto", "-c", self.conf], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_port(self.port)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


class Subscriber:
    """Every message under PREFIX/# at QoS 1, in the order the broker passes them on.
    `persistent`: a lasting session, so that what the broker takes while the
    subscriber reconnects is kept for it (and may come twice)."""

    def __init__(self, broker, prefix, folder, tls_folder=None, name="messages", persistent=False):
        self.out = os.path.join(folder, name + ".txt")
        command = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-t", prefix + "/#", "-q", "1",
                   "-F", "%t\t%p"]
        if persistent:
            command += ["-c", "-i", "sorvane-test-" + name]
        if tls_folder:
            command += ["--cafile", os.path.join(tls_folder, "ca.crt")]
        self.file = open(self.out, "w")
        self.process = subprocess.Popen(command, stdout=self.file, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def messages(self):
        with open(self.out) as f:
            return [tuple(line.rstrip("\n").split("\t", 1)) for line in f if "\t" in line]

    def wait_count(self, count, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and len(self.messages()) < count:
            time.sleep(0.1)
        return self.messages()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        self.file.close()


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "ca":
        make_ca(sys.argv[2])
        return 0
    if len(sys.argv) >= 3 and sys.argv[1] == "broker":
        tls = sys.argv[4] if len(sys.argv) >= 5 and sys.argv[3] == "--tls" else None
        broker = Broker(sys.argv[2], tls)
        print("PORT %d" % broker.port, flush=True)
        sys.stdin.read()
        broker.stop()
        return 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
