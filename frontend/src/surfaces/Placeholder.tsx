// What a surface shows until its feature is built: its name, plainly.
export function Placeholder({ name, detail }: { name: string; detail?: string }) {
  return (
    <main class="tm-placeholder" data-placeholder={name}>
      <h1>{name}</h1>
      {detail ? <p>{detail}</p> : null}
    </main>
  );
}
