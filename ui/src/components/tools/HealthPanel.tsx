import { useState } from "react";
import { healthChecks, runHealthChecks, type HealthCheck } from "../../flows/health";
import { useAction } from "../useAction";

/** Reachability of the services the program depends on. */
export function HealthPanel() {
  const [results, setResults] = useState<HealthCheck[]>([]);
  const checking = useAction();

  // The shown rows change in one step when the last check has answered.
  const run = () =>
    checking.run(async () => {
      setResults(await runHealthChecks());
      return null;
    });

  return (
    <div className="services-panel__body">
      <p className="services-panel__intro">
        Live reachability checks for the services Trevalune depends on. A “protected” result is healthy connectivity with an
        expected authentication challenge.
      </p>
      <div className="services-panel__actions">
        <button type="button" className="is-primary" disabled={checking.running} onClick={() => void run()}>
          {checking.running ? "Checking infrastructure…" : "Run health checks"}
        </button>
      </div>
      <div className="service-health">
        {healthChecks.map((row) => {
          const result = results.find((entry) => entry.id === row.id);
          return (
            <article key={row.id} className={result?.state ? `service-health__row is-${result.state}` : "service-health__row"}>
              <div>
                <strong>{row.name}</strong>
                <span>
                  {row.apiVersion} · {row.authScope}
                </span>
              </div>
              <div className="service-health__result">
                <strong>{result?.state ?? "not checked"}</strong>
                <span>
                  {result?.state
                    ? `${result.status ?? "network"} · ${result.latencyMs} ms · ${result.detail}`
                    : row.url}
                </span>
              </div>
            </article>
          );
        })}
      </div>
    </div>
  );
}
