"""Geocodes N addresses with GeoPy's Nominatim geocoder against a server of one's own.

usage: geopy_rows.py HOST:PORT N

Prints the seconds the N lookups took (the interpreter's start left out). Only the given
host is asked: proxies from the environment are dropped, and no rate limiter is used (the
server is one's own).
"""
import os
import sys
import time

for name in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
    os.environ.pop(name, None)
os.environ["no_proxy"] = os.environ["NO_PROXY"] = "127.0.0.1"

from geopy.geocoders import Nominatim  # noqa: E402


def main():
    domain, rows = sys.argv[1], int(sys.argv[2])
    if not domain.startswith("127.0.0.1:"):
        sys.exit("geopy_rows.py: only a server on 127.0.0.1 is asked")
    geocoder = Nominatim(user_agent="geodemo-bench", domain=domain, scheme="http", timeout=30)
    start = time.perf_counter()
    for i in range(1, rows + 1):
        places = geocoder.geocode("Calle Mayor %d" % i, exactly_one=False, limit=10,
                                  addressdetails=True)
        if not places:
            sys.exit("geopy_rows.py: no places for row %d" % i)
    print("%.6f" % (time.perf_counter() - start))


main()
