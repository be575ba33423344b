"""The portal's test accounts, as both mail servers of the fixtures know them: the mail domain,
the (user name, password) pairs, and the login name both servers expect, user + "+" + domain."""

DOMAIN = "zarvo.example"
ACCOUNTS = [
    ("demo", "demo-parol"),
    ("ikinci", "ikinci-parol"),
]


def login_name(user):
    return f"{user}+{DOMAIN}"
