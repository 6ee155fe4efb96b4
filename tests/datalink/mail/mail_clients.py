"""Real mail clients, as they come, against the station's mail servers on
127.0.0.1.

  mail_clients.py send PORT      two messages on one SMTP connection
  mail_clients.py refused PORT   a message whose only recipient has no route
  mail_clients.py big PORT SIZE  one message of SIZE bytes; prints the seconds
  mail_clients.py pop3 PORT      log-in, STAT, LIST, RETR and QUIT with poplib
  mail_clients.py deliver PORT   the message DOTTED with smtplib.sendmail
  mail_clients.py fetch PORT     poplib's user, pass_, stat, list, uidl, retr,
                                 top and quit on a mailbox with one message

Prints one line per step for the test to compare. smtplib greets with EHLO
and sends its verbs in lower case, as it does with any server.
"""
import poplib
import smtplib
import sys
import time

TIMEOUT = 10


def smtp(port):
    s = smtplib.SMTP(timeout=TIMEOUT)
    code, _ = s.connect("127.0.0.1", port)
    print("connect", code)
    return s


def send(port):
    s = smtp(port)
    refused = s.sendmail("op@station", ["bob@ship.example.net", "x@nowhere.org"],
                         "Subject: first\n\n.dot line\nplain\n")
    print("ehlo", s.ehlo_resp.decode())
    print("first refused", sorted((k, v[0]) for k, v in refused.items()))
    refused = s.sendmail("op@station", ["amy@base.example.net"], "Subject: second\n\nbody")
    print("second refused", sorted(refused.items()))
    code, _ = s.noop()
    print("noop", code)
    code, _ = s.quit()
    print("quit", code)


def refused(port):
    s = smtp(port)
    try:
        s.sendmail("op@station", ["x@nowhere.org"], "Subject: lost\n\nbody\n")
        print("accepted")
    except smtplib.SMTPRecipientsRefused as e:
        print("refused", sorted((k, v[0], v[1].decode()) for k, v in e.recipients.items()))
    code, _ = s.quit()
    print("quit", code)


def big(port, size):
    line = "x" * 998 + "\r\n"
    body = "Subject: big\r\n\r\n" + line * (size // len(line))
    s = smtp(port)
    start = time.monotonic()
    refused = s.sendmail("op@station", ["bob@ship.example.net"], body)
    took = time.monotonic() - start
    print("refused", sorted(refused.items()))
    s.quit()
    print("seconds %.3f" % took, file=sys.stderr)


# A message with lines that begin with dots, one a lone dot; smtplib
# stuffs them on the way in and poplib unstuffs them on the way out.
DOTTED = ("From: op@station\n"
          "To: bob@ship.example.net\n"
          "Subject: dots\n"
          "\n"
          ".leading dot\n"
          "..two dots\n"
          ".\n"
          "plain line\n"
          "last\n")


def deliver(port):
    s = smtp(port)
    print("refused", sorted(s.sendmail("op@station", ["bob@ship.example.net"], DOTTED).items()))
    print("quit", s.quit()[0])


def fetch(port):
    p = poplib.POP3("127.0.0.1", port, timeout=TIMEOUT)
    p.user("operator")
    p.pass_("secret-word")
    print("stat", p.stat())
    resp, listing, _ = p.list()
    print("list", resp.decode(), [x.decode() for x in listing])
    print("list 1", p.list(1).decode())
    resp, listing, _ = p.uidl()
    print("uidl", resp.decode(), [x.decode() for x in listing])
    print("uidl 1", p.uidl(1).decode())
    resp, lines, octets = p.retr(1)
    text = b"".join(x + b"\r\n" for x in lines)
    print("retr", resp.decode(), "same" if text == DOTTED.replace("\n", "\r\n").encode() else repr(text))
    for n in (0, 2):
        resp, lines, _ = p.top(1, n)
        print("top", n, resp.decode(), [x.decode() for x in lines])
    try:
        p.dele(1)
        print("dele taken")
    except poplib.error_proto as e:
        print("dele", e.args[0].decode())
    try:
        p.retr(2)
        print("retr 2 taken")
    except poplib.error_proto as e:
        print("retr 2", e.args[0].decode())
    print("quit", p.quit().decode())


def pop3(port):
    p = poplib.POP3("127.0.0.1", port, timeout=TIMEOUT)
    print("welcome", p.getwelcome().decode())
    print("capa", sorted(p.capa().keys()))
    print("user", p.user("operator").decode())
    print("pass", p.pass_("secret-word").decode())
    print("stat", p.stat())
    resp, listing, _ = p.list()
    print("list", resp.decode(), listing)
    try:
        p.retr(1)
        print("retr taken")
    except poplib.error_proto as e:
        print("retr", e.args[0].decode())
    print("quit", p.quit().decode())


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "big":
        big(int(sys.argv[2]), int(sys.argv[3]))
    else:
        {"send": send, "refused": refused, "pop3": pop3, "deliver": deliver,
         "fetch": fetch}[what](int(sys.argv[2]))
