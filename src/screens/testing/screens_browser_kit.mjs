// What the rows of the screens' browser test share: the checks they count and
// the window sizes. A screen's rows live beside its code in a file named
// *_scenarios.mjs that exports `scenarios`; the test finds them under src/screens.
let failures = 0;

export function check(ok, what) {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
  if (!ok) failures++;
}

export function failed() { failures++; }
export function failureCount() { return failures; }

export const bothSizes = [[480, 680], [1280, 800]];
