#!/usr/bin/env python3
"""Derives the expected outcome of every file of the JSON parsing test suite under the reader's
rules, for a first draft of suite_expected.tsv.

This is a second, deliberately plain reading of the rules, kept apart from the C++ reader: a
recursive-descent reader that tries the six value forms in order, finds a string's end by the
scan that restarts after every backslash, converts numbers exactly to the nearest 80-bit
extended value and formats them as the writer does. Reasons are added by hand afterwards; the
script keeps the reasons of an existing table.

usage: derive_suite_expected.py SUITE_DIR [EXISTING_TSV] > suite_expected.tsv
"""
import os
import sys
import threading
from fractions import Fraction


class Abandon(Exception):
    """A failure that abandons the whole reading (number out of range, malformed u escape)."""


# --- UTF-8 decoding, WHATWG style (maximal subparts become one U+FFFD each) -------------------

def decode_utf8(data):
    out = []
    i, n = 0, len(data)
    while i < n:
        b = data[i]
        i += 1
        if b < 0x80:
            out.append(b)
            continue
        if 0xC2 <= b <= 0xDF:
            need, cp, lo, hi = 1, b & 0x1F, 0x80, 0xBF
        elif 0xE0 <= b <= 0xEF:
            need, cp = 2, b & 0x0F
            lo = 0xA0 if b == 0xE0 else 0x80
            hi = 0x9F if b == 0xED else 0xBF
        elif 0xF0 <= b <= 0xF4:
            need, cp = 3, b & 0x07
            lo = 0x90 if b == 0xF0 else 0x80
            hi = 0x8F if b == 0xF4 else 0xBF
        else:
            out.append(0xFFFD)
            continue
        ok = True
        while need:
            if i >= n or not (lo <= data[i] <= hi):
                ok = False
                break
            cp = (cp << 6) | (data[i] & 0x3F)
            i += 1
            need -= 1
            lo, hi = 0x80, 0xBF
        if not ok:
            out.append(0xFFFD)
            continue
        if cp >= 0x10000:
            cp -= 0x10000
            out.append(0xD800 + (cp >> 10))
            out.append(0xDC00 + (cp & 0x3FF))
        else:
            out.append(cp)
    return out


# --- numbers ------------------------------------------------------------------------------------

MANT_BITS = 64
MIN_EXP = -16382 - 63  # exponent of the least significant bit of the smallest normal value
MAX_VALUE = (2**64 - 1) * Fraction(2) ** (16383 - 63)
MIN_NORMAL = Fraction(2) ** -16382
MIN_SUBNORMAL = Fraction(2) ** (-16382 - 63)


def nearest_extended(x):
    """x: non-negative Fraction. Nearest 80-bit extended value, ties to even; None: overflow."""
    if x == 0:
        return Fraction(0)
    # exponent e with 2^63 <= x / 2^e < 2^64
    e = x.numerator.bit_length() - x.denominator.bit_length() - 64
    while x / Fraction(2) ** e >= 2**64:
        e += 1
    while x / Fraction(2) ** e < 2**63:
        e -= 1
    if e < MIN_EXP:
        e = MIN_EXP  # subnormal: fewer significant bits
    scaled = x / Fraction(2) ** e
    m = scaled.numerator // scaled.denominator
    rest = scaled - m
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and m % 2 == 1):
        m += 1
    value = m * Fraction(2) ** e
    if value > MAX_VALUE:
        return None
    return value


def convert_number(text):
    """The reader's conversion of an already checked number text. Raises Abandon on overflow."""
    s = text
    neg = False
    if s[0] in '+-':
        neg = s[0] == '-'
        s = s[1:]
    exp = 0
    if 'e' in s or 'E' in s:
        k = s.lower().index('e')
        exp = int(s[k + 1:])
        s = s[:k]
    if '.' in s:
        ip, fp = s.split('.')
    else:
        ip, fp = s, ''
    digits = (ip + fp).lstrip('0')
    exp -= len(fp)
    if not digits:
        mag = Fraction(0)
    else:
        # decimal exponent of the leading digit; far outside the range there is no need for the
        # exact value
        lead = exp + len(digits) - 1
        if lead > 5000:
            raise Abandon()
        if lead < -5000:
            mag = Fraction(0)
        else:
            mag = nearest_extended(Fraction(int(digits)) * Fraction(10) ** exp)
            if mag is None:
                raise Abandon()
            if mag < MIN_SUBNORMAL:
                mag = Fraction(0)
    return ('num', neg, mag)


def format_number(neg, mag):
    if mag < MIN_NORMAL:  # zero, either sign, and subnormals
        return '0'
    # E: 10^(E-1) <= mag < 10^E
    E = len(str(mag.numerator)) - len(str(mag.denominator))
    while mag >= Fraction(10) ** E:
        E += 1
    while mag < Fraction(10) ** (E - 1):
        E -= 1
    scaled = mag * Fraction(10) ** (15 - E)
    d = scaled.numerator // scaled.denominator
    if scaled - d >= Fraction(1, 2):  # the 16th digit is 5 or more
        d += 1
    if d == 10**15:
        d = 10**14
        E += 1
    digits = str(d).rstrip('0')
    sign = '-' if neg else ''
    if -3 <= E <= 15:
        if E <= 0:
            return sign + '0.' + '0' * (-E) + digits
        if len(digits) <= E:
            return sign + digits + '0' * (E - len(digits))
        return sign + digits[:E] + '.' + digits[E:]
    body = digits[0] + ('.' + digits[1:] if len(digits) > 1 else '')
    x = E - 1
    return sign + body + 'E' + ('-' if x < 0 else '') + str(abs(x))


# --- the reader -----------------------------------------------------------------------------

def is_blank(u):
    return u <= 0x20


def skip_blanks(t, pos):
    while pos < len(t) and is_blank(t[pos]):
        pos += 1
    return pos


def match(t, pos, word):
    w = [ord(c) for c in word]
    return t[pos:pos + len(w)] == w


def parse_boolean(t, pos):
    pos = skip_blanks(t, pos)
    if match(t, pos, 'true'):
        return ('bool', True), pos + 4
    if match(t, pos, 'false'):
        return ('bool', False), pos + 5
    return None


def parse_null(t, pos):
    pos = skip_blanks(t, pos)
    if match(t, pos, 'null'):
        return ('null',), pos + 4
    return None


def is_digit(t, pos):
    return pos < len(t) and ord('0') <= t[pos] <= ord('9')


def parse_number(t, pos):
    pos = skip_blanks(t, pos)
    if pos >= len(t):
        return None
    start = pos
    if t[pos] in (ord('+'), ord('-')):
        pos += 1
        if pos >= len(t):
            return None
    if not is_digit(t, pos):
        return None
    while is_digit(t, pos):
        pos += 1
    if pos < len(t) and t[pos] == ord('.'):
        pos += 1
        if not is_digit(t, pos):
            return None
        while is_digit(t, pos):
            pos += 1
    if pos < len(t) and t[pos] in (ord('e'), ord('E')):
        pos += 1
        if pos < len(t) and t[pos] in (ord('+'), ord('-')):
            pos += 1
        if not is_digit(t, pos):
            return None
        while is_digit(t, pos):
            pos += 1
    text = ''.join(chr(u) for u in t[start:pos])
    return convert_number(text), pos


def find(t, unit, start, stop=None):
    for i in range(start, len(t) if stop is None else stop):
        if t[i] == unit:
            return i
    return -1


def parse_string(t, pos):
    pos = skip_blanks(t, pos)
    if pos >= len(t) or t[pos] != ord('"'):
        return None
    content = pos + 1
    scan = content
    while True:
        q = find(t, ord('"'), scan)
        if q < 0:
            return None
        b = find(t, ord('\\'), scan, q)  # only a backslash before q matters
        if 0 <= b < q:
            scan = b + 2
            continue
        break
    return ('str', decode_escapes(t[content:q])), q + 1


SIMPLE = {'b': 0x08, 'f': 0x0C, 'n': 0x0A, 'r': 0x0D, 't': 0x09, '"': 0x22, "'": 0x27,
          '/': 0x2F, '\\': 0x5C}


def decode_escapes(c):
    if ord('\\') not in c:
        return list(c)
    out = []
    i = 0
    while i < len(c):
        u = c[i]
        if u != ord('\\'):
            out.append(u)
            i += 1
            continue
        d = c[i + 1] if i + 1 < len(c) else None
        i += 2
        if d is None:
            continue
        ch = chr(d)
        if ch in SIMPLE:
            out.append(SIMPLE[ch])
        elif ch == 'u':
            taken = c[i:i + 4]
            if not taken:
                raise Abandon()
            v = 0
            for h in taken:
                hc = chr(h)
                if hc not in '0123456789abcdefABCDEF':
                    raise Abandon()
                v = v * 16 + int(hc, 16)
            out.append(v)
            i += len(taken)
        # any other character: dropped with its backslash
    return out


def parse_list(t, pos):
    pos = skip_blanks(t, pos)
    if pos >= len(t) or t[pos] != ord('['):
        return None
    pos += 1
    items = []
    while True:
        r = parse_value(t, pos)
        if r is None:
            break
        items.append(r[0])
        pos = skip_blanks(t, r[1])
        if pos < len(t) and t[pos] == ord(','):
            pos += 1
    pos = skip_blanks(t, pos)
    if pos >= len(t) or t[pos] != ord(']'):
        return None
    return ('list', items), pos + 1


def parse_member(t, pos):
    pos = skip_blanks(t, pos)
    if pos >= len(t):
        return None
    r = parse_string(t, pos)
    if r is None:
        return None
    name, pos = r[0][1], r[1]
    pos = skip_blanks(t, pos)
    if pos >= len(t) or t[pos] != ord(':'):
        return None
    r = parse_value(t, pos + 1)
    if r is None:
        return None
    return (name, r[0]), r[1]


def parse_object(t, pos):
    pos = skip_blanks(t, pos)
    if pos >= len(t) or t[pos] != ord('{'):
        return None
    pos += 1
    members = []
    while True:
        r = parse_member(t, pos)
        if r is None:
            break
        members.append(r[0])
        pos = skip_blanks(t, r[1])
        if pos < len(t) and t[pos] == ord(','):
            pos += 1
    pos = skip_blanks(t, pos)
    if pos >= len(t) or t[pos] != ord('}'):
        return None
    return ('obj', members), pos + 1


def parse_value(t, pos):
    pos = skip_blanks(t, pos)
    for step in (parse_boolean, parse_null, parse_number, parse_string, parse_list,
                 parse_object):
        r = step(t, pos)
        if r is not None:
            return r
    return None


def parse_text(t):
    if not t:
        return None
    pos = 0
    if t[:3] == [0xEF, 0xBB, 0xBF]:
        pos = 3
        if len(t) == 3:
            return None
    try:
        r = parse_value(t, pos)
    except Abandon:
        return None
    return None if r is None else r[0]


# --- the writer -----------------------------------------------------------------------------

ESCAPES = {0x08: '\\b', 0x09: '\\t', 0x0A: '\\n', 0x0C: '\\f', 0x0D: '\\r', 0x22: '\\"',
           0x2F: '\\/', 0x5C: '\\\\'}


def write_string(units):
    # unpaired surrogates first become U+FFFD
    fixed = []
    i = 0
    while i < len(units):
        u = units[i]
        if 0xD800 <= u <= 0xDBFF and i + 1 < len(units) and 0xDC00 <= units[i + 1] <= 0xDFFF:
            fixed += [u, units[i + 1]]
            i += 2
            continue
        fixed.append(0xFFFD if 0xD800 <= u <= 0xDFFF else u)
        i += 1
    out = []
    for u in fixed:
        if u in ESCAPES:
            out.append(ESCAPES[u])
        elif u < 0x20:
            out.append('\\u%04X' % u)
        else:
            out.append(u)
    # back to text: pairs of surrogates join
    text = []
    i = 0
    while i < len(out):
        x = out[i]
        if isinstance(x, str):
            text.append(x)
        elif 0xD800 <= x <= 0xDBFF:
            text.append(chr(0x10000 + ((x - 0xD800) << 10) + (out[i + 1] - 0xDC00)))
            i += 1
        else:
            text.append(chr(x))
        i += 1
    return '"' + ''.join(text) + '"'


def write(v):
    kind = v[0]
    if kind == 'num':
        return format_number(v[1], v[2])
    if kind == 'str':
        return write_string(v[1])
    if kind == 'bool':
        return 'true' if v[1] else 'false'
    if kind == 'null':
        return 'null'
    if kind == 'list':
        return '[' + ','.join(write(x) for x in v[1]) + ']'
    return '{' + ','.join(write_string(n) + ':' + write(x) for n, x in v[1]) + '}'


def outcome(data):
    tree = parse_text(decode_utf8(data))
    return 'none' if tree is None else write(tree)


def main():
    suite = sys.argv[1]
    reasons = {}
    if len(sys.argv) > 2 and os.path.exists(sys.argv[2]):
        for line in open(sys.argv[2], encoding='utf-8'):
            if line.startswith('#') or not line.strip():
                continue
            parts = line.rstrip('\n').split('\t')
            if len(parts) >= 3:
                reasons[parts[0]] = parts[2]
    print('# file\texpected (none, or the text the writer gives back)\treason')
    for name in sorted(os.listdir(suite)):
        with open(os.path.join(suite, name), 'rb') as f:
            data = f.read()
        result = outcome(data)
        print('%s\t%s\t%s' % (name, result, reasons.get(name, '')))


if __name__ == '__main__':
    sys.setrecursionlimit(1000000)
    threading.stack_size(1 << 29)
    worker = threading.Thread(target=main)
    worker.start()
    worker.join()
