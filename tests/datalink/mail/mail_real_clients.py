"""Python's own mail clients against the station's servers on 127.0.0.1,
for the end-to-end test of the message kinds.

  mail_real_clients.py send PORT FILE   smtplib.sendmail of FILE's bytes;
                                        prints "sent" or "refused CODE"
  mail_real_clients.py fetch PORT DIR   poplib: every message, RETR, into
                                        DIR/1, DIR/2, ... (lines + CR LF)
"""
import os
import poplib
import smtplib
import sys

TIMEOUT = 30


def send(port, path):
    with open(path, "rb") as f:
        data = f.read()
    s = smtplib.SMTP("127.0.0.1", port, timeout=TIMEOUT)
    try:
        s.sendmail("op@station", ["bob@ship.example.net"], data)
        print("sent")
    except smtplib.SMTPDataError as e:
        print("refused", e.smtp_code)
    s.quit()


def fetch(port, folder):
    p = poplib.POP3("127.0.0.1", port, timeout=TIMEOUT)
    p.user("operator")
    p.pass_("secret-word")
    count, _ = p.stat()
    for n in range(1, count + 1):
        _, lines, _ = p.retr(n)
        with open(os.path.join(folder, str(n)), "wb") as f:
            f.write(b"".join(x + b"\r\n" for x in lines))
    p.quit()
    print("fetched", count)


if __name__ == "__main__":
    what, port, arg = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    {"send": send, "fetch": fetch}[what](port, arg)
