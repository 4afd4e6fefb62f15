import logoUrl from "./brand/corventis-logo-transparent.png";

export interface BrandLogoProps {
  size?: number;
  className?: string;
  alt?: string;
}

export function BrandLogo({ size = 36, className = "", alt = "Corventis" }: BrandLogoProps) {
  return (
    <img
      src={logoUrl}
      width={size}
      height={size}
      className={className === "" ? "corventis-logo" : `corventis-logo ${className}`}
      alt={alt}
      draggable={false}
    />
  );
}
