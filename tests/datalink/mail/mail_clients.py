"""Real mail clients against the station's mail servers on 127.0.0.1.

  mail_clients.py send PORT      two messages on one SMTP connection
  mail_clients.py refused PORT   a message whose only recipient has no route
  mail_clients.py pop3 PORT      log-in, STAT and QUIT with poplib

Prints one line per step for the test to compare. The server wants its
verbs in upper case, so the SMTP client sends them that way; everything else
(replies, dot-stuffing, the end of data) is smtplib's own.
"""
import poplib
import smtplib
import sys

TIMEOUT = 5


class UpperSMTP(smtplib.SMTP):
    def putcmd(self, cmd, args=""):
        super().putcmd(cmd.upper(), args)


def smtp(port):
    s = UpperSMTP(timeout=TIMEOUT)
    code, _ = s.connect("127.0.0.1", port)
    print("connect", code)
    code, _ = s.helo("client.example")
    print("helo", code)
    return s


def send(port):
    s = smtp(port)
    refused = s.sendmail("op@station", ["bob@ship.example.net", "x@nowhere.org"],
                         "Subject: first\n\n.dot line\nplain\n")
    print("first refused", sorted((k, v[0]) for k, v in refused.items()))
    refused = s.sendmail("op@station", ["amy@base.example.net"], "Subject: second\n\nbody")
    print("second refused", sorted(refused.items()))
    code, _ = s.docmd("QUIT")
    print("quit", code)
    s.close()


def refused(port):
    s = smtp(port)
    try:
        s.sendmail("op@station", ["x@nowhere.org"], "Subject: lost\n\nbody\n")
        print("accepted")
    except smtplib.SMTPRecipientsRefused as e:
        print("refused", sorted((k, v[0], v[1].decode()) for k, v in e.recipients.items()))
    code, _ = s.docmd("QUIT")
    print("quit", code)
    s.close()


def pop3(port):
    p = poplib.POP3("127.0.0.1", port, timeout=TIMEOUT)
    print("welcome", p.getwelcome().decode())
    print("user", p.user("operator").decode())
    print("pass", p.pass_("secret-word").decode())
    print("stat", p.stat())
    print("quit", p.quit().decode())


if __name__ == "__main__":
    {"send": send, "refused": refused, "pop3": pop3}[sys.argv[1]](int(sys.argv[2]))
