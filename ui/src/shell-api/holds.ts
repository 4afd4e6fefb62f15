// How one emission knows that its handlers are done with it. A module of its own, apart from the
// channel: the test shell, which stands in for the channel, counts holds with this same code.

/** The holds on one emission. The dispatch is the first: `release()` ends it once every handler
 * has run. Each `hold()` adds one and returns its own release, which counts once however often it
 * is called. `done` runs when the last hold is released. */
export interface EmissionHolds {
  hold(): () => void;
  release(): void;
}

export function holdEmission(done: () => void): EmissionHolds {
  let holds = 1; // the dispatch itself
  const release = () => {
    if (--holds > 0) return;
    done();
  };
  const hold = () => {
    holds += 1;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      release();
    };
  };
  return { hold, release };
}
