"""Reading C++ sources in the checks: the text without comments and literals."""
import re


def blank(text):
    """The text with comments, strings and characters replaced by spaces (offsets kept)."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        # j: the end of the comment or literal; its last character (a quote, the
        # comment's closing slash) stays, but a line comment ends before its line break.
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n + 1 if j < 0 else j + 1
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j += 1
        else:
            i += 1
            continue
        for k in range(i + 1, min(j - 1, n)):
            if out[k] != "\n":
                out[k] = " "
        i = j
    return "".join(out)
